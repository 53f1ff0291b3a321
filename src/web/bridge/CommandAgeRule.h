#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace corvanta::web
{
/** Tells, for one page's session, whether a command reached the program too late to be played.

    The page stamps what it sends with its own steady clock ("madeAt", milliseconds). The two
    clocks share no zero, so the rule learns their offset: the smallest transit (arrival minus
    stamp) seen lately is the path at its quickest, and a command whose transit exceeds it by more
    than lateAfterMilliseconds waited somewhere, a stalled Wi-Fi link as a rule, that long. The
    smallest is kept per ten seconds for the last minute, so that the offset follows two clocks
    that drift apart over a long set (a few hundred parts per million: some milliseconds a minute)
    instead of keeping its first value; the page answers the program's heartbeat with a stamp
    twice a second, so a page that sent no command for an hour is judged by a fresh offset.

    A late transit teaches nothing: after a stall longer than the minute, what was held back comes
    in a burst and must all be measured against the last offset known before it, which is why the
    newest minimum is kept however old it is.

    Not thread-safe: one session's messages come one at a time on its connection thread.
*/
class CommandAgeRule
{
public:
    /** Milliseconds on a steady clock. */
    using Clock = std::function<double()>;

    /** Without a clock the framework's high-resolution millisecond counter is used. */
    explicit CommandAgeRule (Clock clock = {});

    /** Judges a command's stamp: true when it came too late to be played. An in-time one is
        learnt from; the first stamp of a session has nothing to be measured against and is in
        time. */
    bool isLate (double madeAt);

    /** A stamp that came with no command (the answer to a heartbeat): only learnt from. */
    void learn (double madeAt);

    /** The answer to the heartbeat sent at heartbeatSentAt (on this rule's clock). When it comes
        back quickly yet its stamp looks late, the page's clock stood still while the program's ran
        on (a phone that slept with its socket kept): the link is not stalled, so the measure starts
        again from this answer instead of refusing every press from then on. */
    void learnFromHeartbeatAnswer (double madeAt, double heartbeatSentAt);

    /** More than ordinary Wi-Fi jitter and a couple of TCP retransmissions (a few hundred
        milliseconds), less than the moment after which a start is heard as a mistake. */
    static constexpr double lateAfterMilliseconds = 1000.0;

    /** A round trip this quick cannot have carried anything that was held back by a stall. */
    static constexpr double quickRoundTripMilliseconds = 500.0;

    static constexpr double bucketMilliseconds = 10000.0;
    static constexpr int bucketCount = 6;

private:
    struct Bucket
    {
        juce::int64 index = -1; // bucketMilliseconds since the clock's zero; -1 for none yet
        double smallestTransit = 0.0;
    };

    /** Whether the transit at that moment is late; false when nothing was learnt yet. */
    bool judge (double transit, juce::int64 now) const;
    void record (double transit, juce::int64 now);

    Clock clock;
    std::array<Bucket, bucketCount> buckets;
    juce::int64 newestIndex = -1;
};
} // namespace corvanta::web
