#pragma once

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace corvanta::benchmarks
{
/** Runs this executable's benchmarks as the servers under test need them: with the framework
    initialised around them. Returns the exit code for main.
*/
inline int runBenchmarks (int& argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
} // namespace corvanta::benchmarks
