/*
 * Puts a shell script named zenity in a temporary folder ahead of the rest of PATH. The script
 * appends each of its arguments, in brackets, to a log file and prints the chosen file, or nothing
 * while none was chosen. The destructor puts back the PATH saved here.
 */
#include "FakeFileDialog.h"

#include "Waiting.h"

#include <cstdlib>

namespace corvanta::test
{
FakeFileDialog::FakeFileDialog()
{
    folder.getFile().createDirectory();
    const auto script = folder.getFile().getChildFile ("zenity");

    script.replaceWithText ("#!/bin/sh\n"
                            "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done >> '" + log().getFullPathName() + "'\n"
                            "cat '" + choice().getFullPathName() + "' 2>/dev/null\n",
                            false, false, "\n");
    script.setExecutePermission (true);

    // An unset PATH leaves savedPath empty.
    if (const auto* path = std::getenv ("PATH"))
        savedPath = path;

    ::setenv ("PATH", (folder.getFile().getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
}

FakeFileDialog::~FakeFileDialog()
{
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);
}

void FakeFileDialog::choose (const juce::File& file) const
{
    choice().replaceWithText (file.getFullPathName() + "\n");
}

juce::String FakeFileDialog::waitForLog (int timeoutMilliseconds) const
{
    waitFor ([this] { return log().existsAsFile(); }, timeoutMilliseconds);
    return log().loadFileAsString();
}
} // namespace corvanta::test
