// Cost of routing one remote command while the de-duplication table is full (4096 remembered
// events), from one or several sending threads at once. Every routed event is new, so each call
// also pushes the oldest remembered event out: the most work a call can have.
//
// routeDistinctEventsOfPages does the same as pages do: each thread is a page's session among 32
// open ones, and its presses and releases are kept in the session's record of held notes.
//
// LockHandOff compares the router's lock with a plain blocking one: several threads take the lock
// around a section as long as the router's (a quarter of a microsecond), nothing else.
//
//   build/benchmarks/RemoteMidiCommandRouterBenchmark --benchmark_repetitions=3

#include "midi/SpinThenWaitMutex.h"
#include "midi/RemoteMidiCommandRouter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

using namespace corvanta::midi;

namespace
{
/** An output that only counts, so the figures are the router's and the device manager's. */
class CountingBackend final : public MidiPortBackend
{
public:
    class CountingOutput final : public OutputPort
    {
    public:
        explicit CountingOutput (std::atomic<long>& countToUse) : count (countToUse) {}
        void sendMessageNow (const juce::MidiMessage&) override { count.fetch_add (1, std::memory_order_relaxed); }
        std::atomic<long>& count;
    };

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return { juce::MidiDeviceInfo ("arranger", "arranger") }; }
    std::unique_ptr<OutputPort> openOutput (const juce::String&) override { return std::make_unique<CountingOutput> (sent); }
    std::unique_ptr<InputPort> openInput (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }

    std::atomic<long> sent { 0 };
};

struct Environment
{
    Environment()
    {
        juce::String error;
        manager.setOutputDevice ("arranger", error);

        for (int i = 0; i < (int) RemoteMidiCommandRouter::mostRememberedEvents; ++i)
            router.route (makeCommand ("fill-midi-" + juce::String (i)), error);

        for (RemoteMidiCommandRouter::NoteOwner page = 1; page <= openPages; ++page)
            router.openHeldNotes (page);
    }

    /** A press of note 60, or its release. */
    static RemoteMidiCommand makeCommand (const juce::String& eventId, bool release = false)
    {
        RemoteMidiCommand command;
        command.eventId = eventId;
        command.controlId = "control-12";
        command.action = RemoteMidiAction::note;
        command.channel = 1;
        command.number = 60;
        command.value = release ? 0 : 100;
        return command;
    }

    static constexpr int openPages = 32;

    CountingBackend backend;
    MidiDeviceManager manager { backend };
    RemoteMidiCommandRouter router { manager };
};

Environment& getEnvironment()
{
    static Environment environment;
    return environment;
}

// Latencies of all threads of one run, gathered so the first thread can report percentiles.
std::mutex samplesLock;
std::vector<double> samples;
int threadsReported = 0;

/** Gathers every thread's latencies; the first thread waits for the others and reports. */
void reportLatencies (benchmark::State& state, const std::vector<double>& latencies)
{
    {
        const std::lock_guard<std::mutex> guard (samplesLock);
        samples.insert (samples.end(), latencies.begin(), latencies.end());
        ++threadsReported;
    }

    if (state.thread_index() != 0)
        return;

    for (;;)
    {
        const std::lock_guard<std::mutex> guard (samplesLock);

        if (threadsReported == state.threads())
            break;
    }

    std::sort (samples.begin(), samples.end());
    const auto percentile = [] (double p) { return samples[std::min (samples.size() - 1, (size_t) (p * (double) samples.size()))]; };

    // Only the first thread sets these; the others' zero counters add nothing to the sum.
    state.counters["p50_us"] = percentile (0.50);
    state.counters["p99_us"] = percentile (0.99);
    state.counters["p999_us"] = percentile (0.999);
    state.counters["max_us"] = samples.back();
}

/** Spins without giving the core away, as a thread busy with work of its own. */
void spinFor (std::chrono::steady_clock::duration duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;

    while (std::chrono::steady_clock::now() < until)
    {
    }
}

/** Times every call in every thread and has the first thread report them all. The argument is
    the time each sender spends elsewhere between two calls: one that does other work (as a
    connection thread reading its socket does) meets the others far less often than one that
    floods. */
template <typename Call>
void timeEachCall (benchmark::State& state, Call&& call)
{
    if (state.thread_index() == 0)
    {
        const std::lock_guard<std::mutex> guard (samplesLock);
        samples.clear();
        threadsReported = 0;
    }

    std::vector<double> latencies;
    latencies.reserve (1 << 22);
    const auto pause = std::chrono::microseconds (state.range (0));

    for (auto _ : state)
    {
        if (pause.count() > 0)
            spinFor (pause);

        const auto start = std::chrono::steady_clock::now();
        call();
        const auto end = std::chrono::steady_clock::now();

        if (latencies.size() < latencies.capacity())
            latencies.push_back (std::chrono::duration<double, std::micro> (end - start).count());
    }

    reportLatencies (state, latencies);
}

/** Routes new events from each thread; ofPages: as one page's session each, pressing and releasing. */
void routeDistinctEvents (benchmark::State& state, bool ofPages)
{
    auto& environment = getEnvironment();

    // Identifiers are made up front; a cycle of 65536 is far longer than the table remembers.
    std::vector<RemoteMidiCommand> commands;
    commands.reserve (65536);
    const auto prefix = juce::String (ofPages ? "p" : "t") + juce::String (state.thread_index()) + "-" + juce::String (state.threads()) + "-midi-";

    for (int i = 0; i < 65536; ++i)
        commands.push_back (Environment::makeCommand (prefix + juce::String (i), ofPages && (i & 1) != 0));

    const auto page = ofPages ? RemoteMidiCommandRouter::NoteOwner (state.thread_index() + 1) : RemoteMidiCommandRouter::noOwner;
    size_t next = 0;
    juce::String error;

    timeEachCall (state, [&]
    {
        const auto result = environment.router.route (commands[next++ & 0xffff], page, RemoteMidiCommandRouter::Scope::everything, error);
        benchmark::DoNotOptimize (result);
    });
}

template <typename Mutex>
void takeLockAroundShortSection (benchmark::State& state)
{
    static Mutex lock;

    // A quarter of a microsecond inside the lock, as long as a route's section.
    timeEachCall (state, []
    {
        const std::lock_guard<Mutex> guard (lock);
        spinFor (std::chrono::nanoseconds (250));
    });
}
} // namespace

// Argument: microseconds each sender spends elsewhere between two commands (0 = flood).
BENCHMARK_CAPTURE (routeDistinctEvents, noSession, false)->Name ("RemoteMidiCommandRouter/route/fullTable")->ArgName ("pause_us")->Arg (0)->Arg (20)->Threads (1)->Threads (2)->Threads (4)->Threads (8)->UseRealTime();
BENCHMARK_CAPTURE (routeDistinctEvents, pages, true)->Name ("RemoteMidiCommandRouter/route/fullTableOfPages")->ArgName ("pause_us")->Arg (0)->Arg (20)->Threads (1)->Threads (2)->Threads (4)->Threads (8)->UseRealTime();

BENCHMARK_TEMPLATE (takeLockAroundShortSection, SpinThenWaitMutex)->Name ("LockHandOff/routersLock")->ArgName ("pause_us")->Arg (0)->Arg (20)->Threads (4)->Threads (8)->Threads (32)->UseRealTime();
BENCHMARK_TEMPLATE (takeLockAroundShortSection, std::mutex)->Name ("LockHandOff/plainBlockingLock")->ArgName ("pause_us")->Arg (0)->Arg (20)->Threads (4)->Threads (8)->Threads (32)->UseRealTime();

BENCHMARK_MAIN();
