// Latency through the whole bridge on loopback: a page's note command until the MIDI output
// sends it, with 1 and with 32 pages open, and one MIDI feedback event from the arranger until
// all 32 open pages have read its push.
// Run: build/benchmarks/BridgeBenchmark --benchmark_repetitions=3

#include "LatencySamples.h"
#include "PageReceivers.h"
#include "settings/FeedbackAppearanceSettings.h"
#include "settings/WebControlSettings.h"
#include "settings/WebInterfaceSettings.h"
#include "support/BridgeTestClients.h"
#include "support/TestTcpClient.h"
#include "web/bridge/BridgeWebController.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>

using namespace corvanta;
using corvanta::benchmarks::LatencySamples;
using corvanta::benchmarks::receiveFrameOnEveryPage;

namespace
{
/** One output that tells the benchmark each time a message leaves. */
class SignallingMidiBackend final : public midi::MidiPortBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return { juce::MidiDeviceInfo ("arranger", "arranger") }; }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return { juce::MidiDeviceInfo ("arranger", "arranger") }; }

    std::unique_ptr<OutputPort> openOutput (const juce::String&) override { return std::make_unique<Output> (*this); }
    std::unique_ptr<InputPort> openInput (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }

    void waitForSent (long count)
    {
        std::unique_lock<std::mutex> scoped (lock);
        sentChanged.wait (scoped, [&] { return sent >= count; });
    }

private:
    struct Output final : public OutputPort
    {
        explicit Output (SignallingMidiBackend& ownerToTell) : owner (ownerToTell) {}

        void sendMessageNow (const juce::MidiMessage&) override
        {
            {
                const std::lock_guard<std::mutex> scoped (owner.lock);
                ++owner.sent;
            }

            owner.sentChanged.notify_one();
        }

        SignallingMidiBackend& owner;
    };

    std::mutex lock;
    std::condition_variable sentChanged;
    long sent = 0;
};

/** A running bridge on loopback ports whose MIDI output is the signalling backend. */
struct BenchmarkBridge
{
    BenchmarkBridge()
        : controller (companion, webControls, appearance, page,
                      [] { return true; }, [] { return false; }, [] { return juce::String ("wifi"); }, nullptr, nullptr,
                      makeOptions())
    {
        juce::String error;
        companion.setOutputDevice ("arranger", error);
        started = controller.start (error);
    }

    ~BenchmarkBridge() { controller.stop(); }

    static web::BridgeWebController::Options makeOptions()
    {
        // Nothing listens on port 1 of loopback; the arranger client fails there and waits.
        auto options = test::makeLoopbackBridgeOptions (1);
        options.arranger.timing.pauseAfterFailureMs = 600000;
        return options;
    }

    /** Opens pages; each has had an answer on its session, so the server counts them all. */
    bool openPages (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            pages.push_back (std::make_unique<test::TestTcpClient> (controller.getHttpPort()));
            test::ServerFrame reply;

            if (! test::openWebSocket (*pages.back())
                || ! pages.back()->send (test::makeClientFrame (1, "not json"))
                || ! test::readServerFrame (*pages.back(), reply, 5000))
                return false;
        }

        return true;
    }

    SignallingMidiBackend backend;
    midi::MidiDeviceManager companion { backend };
    settings::WebControlSettings webControls;
    settings::FeedbackAppearanceSettings appearance;
    settings::WebInterfaceSettings page;
    web::BridgeWebController controller;
    std::vector<std::unique_ptr<test::TestTcpClient>> pages;
    bool started = false;
};

void BM_WebSocketNoteReachesMidiOutput (benchmark::State& state)
{
    BenchmarkBridge bridge;

    if (! bridge.started || ! bridge.openPages ((int) state.range (0)))
    {
        state.SkipWithError ("the bridge or its pages did not open");
        return;
    }

    auto& sender = *bridge.pages.front();
    LatencySamples samples;
    long sent = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        // A new event identifier each time, as a page makes them; a repeat would be dropped.
        const auto frame = test::makeClientFrame (1, R"({"action":"note","eventId":"bench-midi-)" + std::to_string (sent + 1)
                                                         + R"(","controlId":"control-1","channel":1,"noteNumber":40,"pressed":true})");
        state.ResumeTiming();

        const auto start = LatencySamples::Clock::now();
        sender.send (frame);
        bridge.backend.waitForSent (++sent);
        samples.add (LatencySamples::Clock::now() - start);
    }

    samples.report (state);
}

void BM_FeedbackEventReachesAll32Pages (benchmark::State& state)
{
    BenchmarkBridge bridge;

    if (! bridge.started || ! bridge.openPages (32))
    {
        state.SkipWithError ("the bridge or its pages did not open");
        return;
    }

    // control-1 is note 40 on channel 1; the velocity alternates so that every event is a change.
    const juce::String push = "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"id\": \"control-1\",\r\n  \"velocity\": 1\r\n}";
    const auto frameBytes = 2 + (size_t) push.getNumBytesAsUTF8();

    std::vector<pollfd> descriptors;

    for (auto& page : bridge.pages)
        descriptors.push_back ({ page->getHandle(), POLLIN, 0 });

    LatencySamples samples;
    int velocity = 1;

    for (auto _ : state)
    {
        velocity = velocity == 1 ? 2 : 1;

        const auto start = LatencySamples::Clock::now();
        bridge.controller.applyMidiFeedback ({ 1, 40, velocity });

        if (const auto* failure = receiveFrameOnEveryPage (descriptors, frameBytes))
        {
            state.SkipWithError (failure);
            return;
        }

        samples.add (LatencySamples::Clock::now() - start);
    }

    samples.report (state);
}
} // namespace

BENCHMARK (BM_WebSocketNoteReachesMidiOutput)->Arg (1)->Arg (32)->ArgName ("pages")->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FeedbackEventReachesAll32Pages)->Iterations (5000)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The bridge reads the settings store: keep it away from the user's own.
    char home[] = "/tmp/corvanta-bench-home.XXXXXX";

    if (::mkdtemp (home) == nullptr)
        return 1;

    ::setenv ("HOME", home, 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    juce::File (home).deleteRecursively();
    return result;
}
