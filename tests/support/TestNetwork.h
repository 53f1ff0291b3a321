#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sys/types.h>

namespace corvanta::test
{
/** Test hosts for network tests: network namespaces of the test's own, joined by veth pairs
    with private addresses, all removed again when the object goes. Needs root, and refuses to
    work outside run-isolated.sh, so that no link is ever made in the machine's own namespace.
    Names carry the process id, so parallel runs never meet.
*/
class TestNetwork
{
public:
    TestNetwork();
    ~TestNetwork();

    /** Empty when the network can be built here; otherwise why not. */
    juce::String getProblem() const { return problem; }

    /** Creates a host (a namespace with loopback up) and returns its namespace name. */
    juce::String addHost (const juce::String& shortName);

    /** Joins two hosts by a veth pair; addresses with their prefix length ("10.77.1.1/24").
        Returns once both ends report their link running, with the names of the two ends
        ({ end in first, end in second }); empty on failure.
    */
    juce::StringArray connect (const juce::String& firstHost, const juce::String& firstAddress,
                               const juce::String& secondHost, const juce::String& secondAddress);

    /** Runs a command inside a host; returns its exit code (-1 when it could not start or
        did not finish in time) and fills output with what it printed.
    */
    int run (const juce::String& host, const juce::StringArray& command, juce::String& output, int timeoutMs = 30000);

    /** Runs a command in this namespace (for "ip -n host ..."); same results as run. */
    static int runHere (const juce::StringArray& command, juce::String& output, int timeoutMs = 30000);

    /** Calls function on a thread that has entered the host's namespace: sockets it opens
        belong to that host and may be used from any thread afterwards.
    */
    static int callInside (const juce::String& host, const std::function<int()>& function);

private:
    /** Waits until the interface inside the host is up and reports its link running. */
    static bool waitUntilRunning (const juce::String& host, const juce::String& interfaceName, int timeoutMs);

    juce::String problem;
    juce::StringArray hosts;
    int links = 0;
};

/** A program started in the background with its standard output read line by line. */
class BackgroundProcess
{
public:
    BackgroundProcess() = default;
    ~BackgroundProcess();

    bool start (const juce::StringArray& command);

    /** The next line that begins with prefix, waiting up to timeoutMs; lines before it are skipped. */
    juce::String waitForLine (const juce::String& prefix, int timeoutMs);

    /** Sends SIGTERM and waits up to timeoutMs for the end; returns the exit status or -1. */
    int terminate (int timeoutMs);

private:
    pid_t pid = -1;
    int outputHandle = -1;
    std::string pending;
};
} // namespace corvanta::test
