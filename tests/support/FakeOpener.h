#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::test
{
/** An xdg-open of the test's own, first on PATH for as long as it lives (also for programs the
    test starts), which logs each argument it was given on a line of its own, in brackets, and
    the numbers of the file descriptors it was started with, one a line. It then ends with the
    exit status given (xdg-open's 3: no application for the document), at once or, when it keeps
    running as an opener that runs the viewer itself does, only once the FakeOpener is gone.
*/
class FakeOpener
{
public:
    explicit FakeOpener (int exitStatus = 0, bool keepsRunning = false);
    ~FakeOpener();

    juce::File log() const { return folder.getFile().getChildFile ("opened.log"); }

    /** Written before the log, so it is complete once the log is there. */
    juce::File descriptorLog() const { return folder.getFile().getChildFile ("descriptors.log"); }

    /** The log once the opener has run; empty when it did not run within the time. */
    juce::String waitForLog (int timeoutMilliseconds = 5000) const;

private:
    juce::TemporaryFile folder { "opener" };
    juce::String savedPath;

    JUCE_DECLARE_NON_COPYABLE (FakeOpener)
};
} // namespace corvanta::test
