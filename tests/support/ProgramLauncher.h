#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace corvanta::test
{
/** Starts the built program (the path CTest gives in CORVANTA_PROGRAM) with a HOME of the
    test's choosing, and ends it the way the system would. End-to-end tests run inside their
    own network namespace and display (tests/support/run-isolated.sh), so the program's
    servers never reach a real network.
*/
class ProgramLauncher
{
public:
    explicit ProgramLauncher (const juce::File& homeFolder);

    /** Starts the given program file instead of the one in CORVANTA_PROGRAM. */
    ProgramLauncher (const juce::File& homeFolder, const juce::File& programFile);
    ~ProgramLauncher();

    static juce::File getProgramFile();

    /** Sends the program's standard error to this file, written anew at each start, instead of
        the test's own. */
    void setErrorOutputFile (const juce::File& file) { errorOutput = file; }

    /** Starts the program on this display (":1") instead of the test's. */
    void setDisplay (const juce::String& displayName) { display = displayName; }

    bool start();
    bool isRunning();

    /** Waits for the process to end; returns its exit code, or -1 when it is still running
        at the timeout or ended by a signal. */
    int waitForExit (int timeoutMilliseconds);

    /** Sends SIGTERM and waits for the exit code. */
    int terminate (int timeoutMilliseconds = 20000);

    pid_t getProcessId() const { return processId; }
    juce::File getSettingsFile() const;

    /** The stored settings as name and value; empty when there are none. */
    juce::StringPairArray readSettings() const;

    /** Writes a settings file with just these values, as an earlier run would have left it. */
    bool writeSettings (const juce::StringPairArray& values) const;

    /** The settings file of a program run with this HOME. */
    static juce::File getSettingsFileIn (const juce::File& homeFolder);

    /** The same as readSettings and writeSettings, for any settings file. */
    static juce::StringPairArray readSettingsFile (const juce::File& settingsFile);
    static bool writeSettingsFile (const juce::File& settingsFile, const juce::StringPairArray& values);

private:
    juce::File home;
    juce::File program;
    juce::File errorOutput;
    juce::String display;
    pid_t processId = 0;
    int exitStatus = -1;
    bool exited = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramLauncher)
};
} // namespace corvanta::test
