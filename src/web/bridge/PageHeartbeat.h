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

    The message is {"type":"heartbeat","sentAt":…,"heardAgo":…,"late":…,"heardBeat":…,"refused":…}:
    - sentAt: the time on the program's millisecond counter;
    - heardAgo: how many milliseconds ago the program last heard this page (a stall of what the
      page sends shows there, while the heartbeats keep coming);
    - late: whether the program would refuse a press of this page made now as late;
    - heardBeat: the number of the newest of the page's own heartbeats that this session has
      delivered (0 for none: only the upgrade request). A page knows when it sent each, so a
      heartbeat held back by a stall, which names one sent before it, is told from a fresh one,
      and everything the page sent before that heartbeat has been received;
    - refused: how many of this page's commands the program has refused as late on this
      session, its hosting app's datagrams included, so that a page can tell whether a command it
      knows received was played.
    A page that does not know the type passes it over. A page that does answers with
    {"action":"heartbeat","madeAt":…,"heartbeatSentAt":…,"beat":…}, which feeds its session's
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

    /** What a page's heartbeat tells it of its own link. */
    struct Link
    {
        double heardAgoMilliseconds = 0.0; // since the session last delivered a frame, or opened
        bool late = false;                 // a stamped press made now would be refused as late
        juce::int64 heardBeat = 0;         // the page's newest heartbeat delivered; 0 for none
        juce::uint32 refused = 0;          // the page's commands refused as late so far
    };

    /** The message sent at that moment of the program's millisecond counter to a page whose link is so. */
    static juce::String messageAt (double sentAt, const Link& link);

private:
    void run() override;

    const std::function<void()> sendToPages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageHeartbeat)
};
} // namespace corvanta::web
