#include "CommandAgeRule.h"

#include <cmath>

namespace corvanta::web
{
bool CommandAgeRule::isLate (double madeAt, double arrival)
{
    return take (madeAt, Stamp::command, arrival);
}

bool CommandAgeRule::learn (double madeAt, double arrival)
{
    return take (madeAt, Stamp::signOfLife, arrival);
}

bool CommandAgeRule::learnFromHeartbeatAnswer (double madeAt, double heartbeatSentAt, double arrival)
{
    const auto roundTrip = arrival - heartbeatSentAt;
    const auto isQuick = roundTrip >= 0.0 && roundTrip <= quickRoundTripMilliseconds;
    return take (madeAt, isQuick ? Stamp::quickAnswer : Stamp::answer, arrival);
}

bool CommandAgeRule::take (double madeAt, Stamp stamp, double arrival)
{
    const auto transit = arrival - madeAt;
    const auto index = (juce::int64) std::floor (arrival / bucketMilliseconds);
    const auto answeredBefore = hasAnswered;
    hasAnswered = hasAnswered || stamp == Stamp::answer || stamp == Stamp::quickAnswer;

    if (! isMeasured())
    {
        if (stamp == Stamp::quickAnswer || (stamp == Stamp::command && ! answeredBefore))
        {
            startAgain (transit, index);
            return false;
        }

        // Nothing to go by, and nothing refused: such a client is judged from its first command on.
        if (stamp == Stamp::signOfLife && ! answeredBefore)
            return false;

        return refuse (transit, arrival, index);
    }

    if (! judge (transit, index))
        return acceptInTime (transit, index);

    // The answer came back quickly, so the link passed it at once: the page's clock is the one
    // that moved, and the measure starts again instead of refusing every press from then on.
    if (stamp == Stamp::quickAnswer)
    {
        startAgain (transit, index);
        return false;
    }

    return refuse (transit, arrival, index);
}

bool CommandAgeRule::judge (double transit, juce::int64 index) const
{
    if (! isMeasured())
        return false;

    auto smallest = transit;
    auto found = false;

    for (const auto& bucket : buckets)
    {
        if (bucket.index < 0 || (bucket.index <= index - bucketCount && bucket.index != newestIndex))
            continue;

        smallest = found ? juce::jmin (smallest, bucket.smallestTransit) : bucket.smallestTransit;
        found = true;
    }

    return transit - smallest > lateAfterMilliseconds;
}

void CommandAgeRule::record (double transit, juce::int64 index)
{
    // A clock never steps back; were it to, the sample still lands in a bucket of its own time.
    auto& bucket = buckets[(size_t) (((index % bucketCount) + bucketCount) % bucketCount)];

    if (bucket.index != index)
        bucket = { index, transit };
    else
        bucket.smallestTransit = juce::jmin (bucket.smallestTransit, transit);

    newestIndex = juce::jmax (newestIndex, index);
}

void CommandAgeRule::startAgain (double transit, juce::int64 index)
{
    buckets.fill ({});
    newestIndex = -1;
    acceptInTime (transit, index);
}

bool CommandAgeRule::acceptInTime (double transit, juce::int64 index)
{
    record (transit, index);
    lateRun = {};
    refusing.store (false, std::memory_order_relaxed);
    return false;
}

bool CommandAgeRule::refuse (double transit, double arrival, juce::int64 index)
{
    if (lateRun.samples == 0)
    {
        lateRun = { 1, 1, arrival, arrival, transit };
    }
    else
    {
        ++lateRun.samples;
        lateRun.smallestTransit = juce::jmin (lateRun.smallestTransit, transit);

        if (arrival - lateRun.lastCountedArrival >= slowPathSampleSpacingMilliseconds)
        {
            ++lateRun.spreadSamples;
            lateRun.lastCountedArrival = arrival;
        }
    }

    if (arrival - lateRun.firstArrival >= slowPathLearnMilliseconds && lateRun.spreadSamples >= slowPathLearnSamples)
    {
        // The path has become slower and stayed so: measured from its quickest moment in the run.
        startAgain (lateRun.smallestTransit, index);

        if (! judge (transit, index))
            return acceptInTime (transit, index);

        return refuse (transit, arrival, index);
    }

    refusing.store (true, std::memory_order_relaxed);
    return true;
}
} // namespace corvanta::web
