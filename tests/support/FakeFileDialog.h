#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::test
{
/** A zenity of the test's own, first on PATH for as long as it lives (also for programs the test
    starts), so that a program's file dialogs on Linux ask it instead of a person: it answers at
    once with the file the test chose, or as a cancelled dialog when none was chosen, and logs
    each argument it was given on a line of its own, in brackets.
*/
class FakeFileDialog
{
public:
    FakeFileDialog();
    ~FakeFileDialog();

    /** The file every dialog answers with from now on. */
    void choose (const juce::File& file) const;

    /** What the dialogs were asked so far; waits until there is something or the time is up. */
    juce::String waitForLog (int timeoutMilliseconds = 5000) const;

private:
    juce::File log() const { return folder.getFile().getChildFile ("asked.log"); }
    juce::File choice() const { return folder.getFile().getChildFile ("choice.txt"); }

    juce::TemporaryFile folder { "file-dialog" };
    juce::String savedPath;

    JUCE_DECLARE_NON_COPYABLE (FakeFileDialog)
};
} // namespace corvanta::test
