#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvanta::web
{
/** Sends every open page a small message at a steady pace, on a thread of its own, so that a
    page can tell a link that has stalled from one that is merely quiet: a page cannot see the
    WebSocket's pings. A busy message thread does not delay it, which would make pages show a
    stall that is not there. A session is sent one as soon as it opens as well (its first frame),
    so that a page knows its new socket is live, and answers before its first press.

    The message is {"type":"heartbeat","sentAt":…,"heardAgo":…,"late":…}: the time on the
    program's millisecond counter, how many milliseconds ago the program last heard this page
    (a stall of what the page sends shows there, while the heartbeats keep coming), and whether
    the program would refuse a press of this page made now as late; a page that does not know
    the type passes it over. A page that does answers with
    {"action":"heartbeat","madeAt":…,"heartbeatSentAt":…}, which feeds its session's
    CommandAgeRule; the echoed time gives the answer's round trip on the program's own clock.
*/
class PageHeartbeat : private juce::Thread
{
public:
    /** sendToPages is called on the heartbeat's thread once per interval and must be safe there;
        it makes and sends each open page's message. */
    explicit PageHeartbeat (std::function<void()> sendToPages);
    ~PageHeartbeat() override;

    void start();

    /** Returns once the thread has ended; no send is in progress after it. */
    void stop();

    static constexpr int intervalMilliseconds = 500;

    /** The message sent at that moment of the program's millisecond counter to a page last heard
        heardAgo milliseconds before it. */
    static juce::String messageAt (double sentAt, double heardAgo, bool late);

private:
    void run() override;

    const std::function<void()> sendToPages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageHeartbeat)
};
} // namespace corvanta::web
