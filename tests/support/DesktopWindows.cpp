#include "DesktopWindows.h"

#include <iostream>
#include <thread>

namespace corvanta::test
{
juce::String DesktopWindows::run (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    // Its output is a few lines, so the pipe never fills; a display that stopped answering must
    // not hold the test up for ever.
    if (! process.waitForProcessToFinish (10000))
    {
        process.kill();
        return {};
    }

    return process.readAllProcessOutput();
}

juce::StringArray DesktopWindows::find (const juce::String& title, bool onlyVisible)
{
    juce::StringArray command { "xdotool", "search" };

    if (onlyVisible)
        command.add ("--onlyvisible");

    command.addArray ({ "--name", "^" + title + "$" });

    // xdotool can print an X error about a window that went away between the lines of ids.
    juce::StringArray ids;

    for (auto& line : juce::StringArray::fromLines (run (command)))
        if (line.isNotEmpty() && line.containsOnly ("0123456789"))
            ids.add (line);

    return ids;
}

juce::StringArray DesktopWindows::waitFor (const juce::String& title, bool onlyVisible, int count, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    for (;;)
    {
        auto ids = find (title, onlyVisible);

        if (ids.size() == count || juce::Time::getMillisecondCounter() >= end)
            return ids;

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

juce::Rectangle<int> DesktopWindows::getGeometry (const juce::String& windowId)
{
    juce::StringPairArray values;

    for (auto& line : juce::StringArray::fromLines (run ({ "xdotool", "getwindowgeometry", "--shell", windowId })))
        if (line.contains ("="))
            values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(), values["HEIGHT"].getIntValue() };
}

bool DesktopWindows::move (const juce::String& windowId, int x, int y)
{
    juce::ChildProcess process;
    return process.start (juce::StringArray { "xdotool", "windowmove", windowId, juce::String (x), juce::String (y) })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool DesktopWindows::click (int x, int y)
{
    // No --sync: it waits for a pointer move, which never comes when the pointer is there already.
    juce::ChildProcess process;
    return process.start (juce::StringArray { "xdotool", "mousemove", juce::String (x), juce::String (y), "click", "1" })
           && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

bool DesktopWindows::chooseFileInDialog (const juce::String& title, const juce::File& file, int timeoutMilliseconds)
{
    const auto chooser = juce::File (CORVANTA_SOURCE_DIR).getChildFile ("tests/support/choose-file-in-dialog.sh");
    const auto seconds = juce::jmax (1, timeoutMilliseconds / 1000);

    // The script waits that long for each of its steps: for the dialog, its focus and its end.
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { chooser.getFullPathName(), title, file.getFullPathName(), juce::String (seconds) },
                         juce::ChildProcess::wantStdErr))
        return false;

    if (! process.waitForProcessToFinish (3 * seconds * 1000 + 5000))
    {
        process.kill();
        return false;
    }

    // It says on standard error which step failed; only the test's output can show that.
    std::cerr << process.readAllProcessOutput();
    return process.getExitCode() == 0;
}
} // namespace corvanta::test
