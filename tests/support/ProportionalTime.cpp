/*
 * Compares two tasks by timing each several times, in alternating order, and dividing the best
 * time of one by the best time of the other.
 */
#include "ProportionalTime.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace corvanta::test
{
double timeRatio (const std::function<void()>& smaller, const std::function<void()>& larger, int rounds)
{
    const auto timeOf = [] (const std::function<void()>& task)
    {
        const auto start = std::chrono::steady_clock::now();
        task();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };

    // Starting from the largest double makes the first measured round the first minimum.
    auto fastestSmaller = std::numeric_limits<double>::max();
    auto fastestLarger = std::numeric_limits<double>::max();

    for (int round = 0; round < rounds; ++round)
    {
        fastestSmaller = std::min (fastestSmaller, timeOf (smaller));
        fastestLarger = std::min (fastestLarger, timeOf (larger));
    }

    // The floor of a nanosecond avoids dividing by zero. For example, best times of 2 ms and 8 ms
    // give 4.0, and zero rounds give max/max, which is 1.
    return fastestLarger / std::max (fastestSmaller, 1.0e-9);
}
} // namespace corvanta::test
