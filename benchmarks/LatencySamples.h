#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace corvanta::benchmarks
{
/** Collects one duration per iteration and reports their median and 99th percentile in
    microseconds as counters, which Google Benchmark does not compute itself.
*/
class LatencySamples
{
public:
    using Clock = std::chrono::steady_clock;

    void add (Clock::duration duration)
    {
        samples.push_back (std::chrono::duration<double, std::micro> (duration).count());
    }

    void addAll (const LatencySamples& other)
    {
        samples.insert (samples.end(), other.samples.begin(), other.samples.end());
    }

    /** Counters named median_us, p99_us and max_us, each after the prefix when one is given. */
    void report (benchmark::State& state, const std::string& prefix = {})
    {
        if (samples.empty())
            return;

        std::sort (samples.begin(), samples.end());
        state.counters[prefix + "median_us"] = percentile (0.50);
        state.counters[prefix + "p99_us"] = percentile (0.99);
        state.counters[prefix + "max_us"] = samples.back();
    }

private:
    double percentile (double fraction) const
    {
        const auto index = (size_t) (fraction * (double) (samples.size() - 1) + 0.5);
        return samples[std::min (index, samples.size() - 1)];
    }

    std::vector<double> samples;
};
} // namespace corvanta::benchmarks
