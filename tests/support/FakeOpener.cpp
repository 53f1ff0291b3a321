/*
 * Writes a shell script named xdg-open into a temporary folder and puts that folder first on PATH
 * while the object lives, so any xdg-open started meanwhile runs the script. The destructor puts
 * the saved PATH back, and waitForLog polls for the log the script leaves.
 */
#include "FakeOpener.h"

#include <cstdlib>
#include <thread>

namespace corvanta::test
{
FakeOpener::FakeOpener (int exitStatus, bool keepsRunning)
{
    folder.getFile().createDirectory();
    const auto script = folder.getFile().getChildFile ("xdg-open");
    const auto logPath = log().getFullPathName();
    const auto descriptorPath = descriptorLog().getFullPathName();

    // The whole log is moved into place at once, so a reader never sees half of it.
    script.replaceWithText ("#!/bin/sh\nls /proc/$$/fd > '" + descriptorPath + "'\n"
                            "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > '" + logPath + ".part'\n"
                            "mv '" + logPath + ".part' '" + logPath + "'\n"
                            + (keepsRunning ? "while [ -e '" + logPath + "' ]; do sleep 0.05; done\n" : juce::String())
                            + "exit " + juce::String (exitStatus) + "\n",
                            false, false, "\n");
    script.setExecutePermission (true);

    // PATH may be unset; savedPath then stays empty and the new PATH is the folder followed by a
    // bare colon.
    if (const auto* path = std::getenv ("PATH"))
        savedPath = path;

    ::setenv ("PATH", (folder.getFile().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
}

FakeOpener::~FakeOpener()
{
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);
}

juce::String FakeOpener::waitForLog (int timeoutMilliseconds) const
{
    // Polls every 10 ms, so the default 5000 ms is up to 500 looks; on a timeout the missing log
    // loads as an empty string.
    for (int waited = 0; waited < timeoutMilliseconds && ! log().existsAsFile(); waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return log().loadFileAsString();
}
} // namespace corvanta::test
