#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvanta::web
{
/** Sends every open page a small message at a steady pace, on a thread of its own, so that a
    page can tell a link that has stalled from one that is merely quiet: a page cannot see the
    WebSocket's pings. A busy message thread does not delay it, which would make pages show a
    stall that is not there.

    The message is {"type":"heartbeat","sentAt":…}, the time on the program's millisecond counter;
    a page that does not know the type passes it over. A page that does answers with
    {"action":"heartbeat","madeAt":…,"heartbeatSentAt":…}, which feeds its session's
    CommandAgeRule; the echoed time gives the answer's round trip on the program's own clock.
*/
class PageHeartbeat : private juce::Thread
{
public:
    /** send is called on the heartbeat's thread and must be safe there. */
    explicit PageHeartbeat (std::function<void (const juce::String&)> send);
    ~PageHeartbeat() override;

    void start();

    /** Returns once the thread has ended; no send is in progress after it. */
    void stop();

    static constexpr int intervalMilliseconds = 500;

    /** The message sent at that moment of the program's millisecond counter. */
    static juce::String messageAt (double sentAt);

private:
    void run() override;

    const std::function<void (const juce::String&)> send;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageHeartbeat)
};
} // namespace corvanta::web
