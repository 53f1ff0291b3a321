#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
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

    Its edges, each tested:
    - Nothing measured yet. Only a heartbeat answer that came back quickly on the program's own
      clock (quickRoundTripMilliseconds) starts the measure: nothing it carries can have been held
      back. The program sends a heartbeat as soon as a session opens and a current page answers it
      before its first press, on the same stream, so the measure is there when that press comes.
      A client that stamps but has never answered a heartbeat (an older one) has only its commands
      to go by: the first is in time and starts the measure. A stamp without an answer (the
      page's own sign of life) starts nothing.
    - Answers came, but none quickly (the link stalled right after the upgrade, or the path is
      slow): a stamp cannot be measured, and a command is late.
    - A late transit teaches nothing: after a stall longer than the minute, what was held back
      comes in a burst and must all be measured against the last offset known before it, which is
      why the newest minimum is kept however old it is. A quicker transit than the minimum is
      never late, and is learnt at once: a path that becomes quicker is followed at once.
    - A path that has become slower and stays so: when every stamp that arrived over
      slowPathLearnMilliseconds, at least slowPathLearnSamples of them spread over it, was late
      or could not be measured, the measure starts again from the smallest of them, and presses
      play again with the path's delay. A stall's burst is never learnt: it arrives within a
      moment, and the spread of the arrivals is what tells it from a slow path. Refusing for good
      instead would leave the page useless until it is loaded again.
    - A quick answer whose stamp looks late: the page's clock stood still while the program's ran
      on (a phone that slept with its socket kept); the measure starts again from that answer.

    Not thread-safe, but for wouldRefuseNow: one session's messages come one at a time on its
    connection thread.
*/
class CommandAgeRule
{
public:
    /** Milliseconds on a steady clock: the program's, on which stamps arrive and heartbeats leave. */
    using Clock = std::function<double()>;

    /** Judges the stamp of a command that arrived at that moment: true when it came too late to
        be played. An in-time one is learnt from. The arrival is given, not read here: the caller
        has read the clock for the session's heard time already. */
    bool isLate (double madeAt, double arrival);

    /** A stamp that came with no command and answers no heartbeat (a page's own sign of life, or
        an older page's answer that does not echo the heartbeat's time): judged and learnt from
        as a command is, but it never starts a measure. True when it came too late, as a
        command would have. */
    bool learn (double madeAt, double arrival);

    /** The answer to the heartbeat sent at heartbeatSentAt: its round trip tells whether
        anything it carries can have been held back. True when it came too late, as a command
        would have. */
    bool learnFromHeartbeatAnswer (double madeAt, double heartbeatSentAt, double arrival);

    /** Whether a stamped command that came now would be refused as late: the newest stamp was
        judged late, or answers came and none could start the measure. False for a session that
        never answered and has nothing measured. Any thread. */
    bool wouldRefuseNow() const noexcept { return refusing.load (std::memory_order_relaxed); }

    /** More than ordinary Wi-Fi jitter and a couple of TCP retransmissions (a few hundred
        milliseconds), less than the moment after which a start is heard as a mistake. */
    static constexpr double lateAfterMilliseconds = 1000.0;

    /** A round trip this quick cannot have carried anything that was held back by a stall. */
    static constexpr double quickRoundTripMilliseconds = 500.0;

    /** How long, by their arrivals, stamps must all have been late before a slower path is learnt,
        and how many of them, each at least slowPathSampleSpacingMilliseconds after the one counted
        before it. A page answers twice a second, so a steady slow path gives twenty. */
    static constexpr double slowPathLearnMilliseconds = 10000.0;
    static constexpr int slowPathLearnSamples = 5;
    static constexpr double slowPathSampleSpacingMilliseconds = 1000.0;

    static constexpr double bucketMilliseconds = 10000.0;
    static constexpr int bucketCount = 6;

private:
    enum class Stamp
    {
        command,
        answer,      // a heartbeat answer; quick or not is told apart by its round trip
        quickAnswer,
        signOfLife
    };

    struct Bucket
    {
        juce::int64 index = -1; // bucketMilliseconds since the clock's zero; -1 for none yet
        double smallestTransit = 0.0;
    };

    /** The stamps that were all late or could not be measured, from the first of them on. */
    struct LateRun
    {
        int samples = 0;           // all of them
        int spreadSamples = 0;     // those counted apart from each other
        double firstArrival = 0.0;
        double lastCountedArrival = 0.0;
        double smallestTransit = 0.0;
    };

    bool take (double madeAt, Stamp stamp, double arrival);
    bool isMeasured() const noexcept { return newestIndex >= 0; }

    /** Whether the transit at that moment is late; false when nothing was learnt yet. */
    bool judge (double transit, juce::int64 now) const;
    void record (double transit, juce::int64 now);
    void startAgain (double transit, juce::int64 now);
    bool acceptInTime (double transit, juce::int64 now);
    bool refuse (double transit, double arrival, juce::int64 now);

    std::array<Bucket, bucketCount> buckets;
    juce::int64 newestIndex = -1;
    bool hasAnswered = false;
    LateRun lateRun;
    std::atomic<bool> refusing { false };
};
} // namespace corvanta::web
