#include "CommandAgeRule.h"

#include <cmath>

namespace corvanta::web
{
CommandAgeRule::CommandAgeRule (Clock clockToUse)
    : clock (clockToUse != nullptr ? std::move (clockToUse) : Clock (&juce::Time::getMillisecondCounterHiRes))
{
}

bool CommandAgeRule::isLate (double madeAt)
{
    const auto arrival = clock();
    const auto transit = arrival - madeAt;
    const auto index = (juce::int64) std::floor (arrival / bucketMilliseconds);

    if (judge (transit, index))
        return true;

    record (transit, index);
    return false;
}

void CommandAgeRule::learn (double madeAt)
{
    isLate (madeAt);
}

void CommandAgeRule::learnFromHeartbeatAnswer (double madeAt, double heartbeatSentAt)
{
    const auto arrival = clock();
    const auto roundTrip = arrival - heartbeatSentAt;
    const auto index = (juce::int64) std::floor (arrival / bucketMilliseconds);

    if (roundTrip >= 0.0 && roundTrip <= quickRoundTripMilliseconds && judge (arrival - madeAt, index))
    {
        buckets.fill ({});
        newestIndex = -1;
    }

    isLate (madeAt);
}

bool CommandAgeRule::judge (double transit, juce::int64 index) const
{
    if (newestIndex < 0)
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
} // namespace corvanta::web
