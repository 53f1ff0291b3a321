#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::test
{
/** A name server that takes every query and answers none, like a router whose name service
    drops them. It is there for the thread that makes it and every thread that one starts later
    (a resolver's, say): that thread moves into a network namespace with only loopback and a
    mount namespace of its own, where /etc/resolv.conf names the server (with the longest waits
    the resolver allows, minutes in all) and /etc/nsswitch.conf sends host names to it alone. The
    machine and the test's other threads keep their own network and files. Needs root, as the
    isolated tests do; make it on a thread that the test starts for it, and let that thread end.
*/
class SilentNameServer
{
public:
    SilentNameServer();
    ~SilentNameServer();

    /** Whether the namespaces and the server are in place; the error says why not. */
    bool isReady (juce::String& error) const;

    /** Whether a query has come, within the time. Any thread may ask. */
    bool waitForQuery (int timeoutMilliseconds);

    /** Stops taking queries: a lookup still waiting then ends at its next try, refused, instead
        of after all five. */
    void close();

private:
    bool setUp();
    bool fail (const juce::String& what);
    bool bindOver (const juce::String& systemFile, const juce::String& text);

    juce::TemporaryFile folder { "names" };
    int server = -1;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SilentNameServer)
};
} // namespace corvanta::test
