// Latency through the whole bridge on loopback: a page's note command until the MIDI output
// sends it, with 1 and with 32 pages open; 1, 8 and 32 pages that all send at once; and one MIDI
// feedback event from the arranger until all 32 open pages have read its push, with the factory
// controls only and with 256 custom controls stored.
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

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

using namespace corvanta;
using corvanta::benchmarks::LatencySamples;
using corvanta::benchmarks::receiveFrameOnEveryPage;

namespace
{
/** One output that tells the benchmark each time a message leaves, counted per note number so
    that several pages, each playing its own note, can each wait for their own commands. */
class SignallingMidiBackend final : public midi::MidiPortBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return { juce::MidiDeviceInfo ("arranger", "arranger") }; }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return { juce::MidiDeviceInfo ("arranger", "arranger") }; }

    std::unique_ptr<OutputPort> openOutput (const juce::String&) override { return std::make_unique<Output> (*this); }
    std::unique_ptr<InputPort> openInput (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }

    /** Waits until count messages with this note number have left. */
    void waitForSent (int noteNumber, long count)
    {
        auto& note = notes[(size_t) (noteNumber & 0x7f)];
        std::unique_lock<std::mutex> scoped (note.lock);
        note.sentChanged.wait (scoped, [&] { return note.sent >= count; });
    }

    long getTotalSent() const { return totalSent.load(); }

private:
    struct Output final : public OutputPort
    {
        explicit Output (SignallingMidiBackend& ownerToTell) : owner (ownerToTell) {}

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            auto& note = owner.notes[(size_t) (message.getNoteNumber() & 0x7f)];

            {
                const std::lock_guard<std::mutex> scoped (note.lock);
                ++note.sent;
            }

            note.sentChanged.notify_one();
            owner.totalSent.fetch_add (1);
        }

        SignallingMidiBackend& owner;
    };

    struct NoteCounter
    {
        std::mutex lock;
        std::condition_variable sentChanged;
        long sent = 0;
    };

    std::array<NoteCounter, 128> notes;
    std::atomic<long> totalSent { 0 };
};

/** A page's masked note command frame; a new event identifier for each count, as a page makes
    them (a repeat would be dropped). */
std::string makeNoteFrame (const std::string& prefix, long count, int noteNumber)
{
    return test::makeClientFrame (1, R"({"action":"note","eventId":")" + prefix + "-midi-" + std::to_string (count)
                                         + R"(","controlId":"control-1","channel":1,"noteNumber":)" + std::to_string (noteNumber)
                                         + R"(,"pressed":true})");
}

/** Controls outside the factory list, stored for the life of this object. */
struct StoredCustomControls
{
    StoredCustomControls (settings::WebControlSettings& settingsToUse, int count)
        : webControls (settingsToUse)
    {
        std::vector<settings::ControlDefinition> controls;

        for (int i = 0; i < count; ++i)
        {
            settings::ControlDefinition control ("custom-" + juce::String (i + 1), "Custom " + juce::String (i + 1));
            control.channel = 2 + i % 15;
            control.number = i % 128;
            controls.push_back (control);
        }

        webControls.replaceControls (controls);
    }

    ~StoredCustomControls() { webControls.clearStoredControls(); }

    settings::WebControlSettings& webControls;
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

        // Every page here comes from 127.0.0.1: as one device each, they may hold every session.
        options.http.maximumSessionsPerAddress = options.http.maximumSessions;
        options.http.maximumConnectionsPerAddress = options.http.maximumConnections;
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
        const auto frame = makeNoteFrame ("bench", sent + 1, 40);
        state.ResumeTiming();

        const auto start = LatencySamples::Clock::now();
        sender.send (frame);
        bridge.backend.waitForSent (40, ++sent);
        samples.add (LatencySamples::Clock::now() - start);
    }

    samples.report (state);
}

/** All pages send at once, each its next note command as soon as the previous one has reached
    the MIDI output, as players pressing as fast as the bridge lets them. Reports the commands
    per second that reached the output from all pages together, and the time from writing a
    command to the socket until the output sends it (a successful command has no reply on the
    WebSocket: its MIDI is what the page waits for). */
void BM_PagesSendingAtOnce (benchmark::State& state)
{
    const auto pageCount = (int) state.range (0);
    BenchmarkBridge bridge;

    if (! bridge.started || ! bridge.openPages (pageCount))
    {
        state.SkipWithError ("the bridge or its pages did not open");
        return;
    }

    constexpr auto sendingTime = std::chrono::seconds (3);
    std::vector<LatencySamples> samples ((size_t) pageCount);
    long commandsSent = 0;
    double secondsSending = 0.0;

    for (auto _ : state)
    {
        std::atomic<bool> go { false };
        std::vector<std::thread> players;
        const auto sentBefore = bridge.backend.getTotalSent();

        for (int page = 0; page < pageCount; ++page)
        {
            players.emplace_back ([&, page]
            {
                auto& socket = *bridge.pages[(size_t) page];
                const auto note = page; // each page its own note, so it can wait for its own commands
                const auto prefix = "p" + std::to_string (page);
                long sent = 0;

                while (! go)
                    std::this_thread::yield();

                const auto end = LatencySamples::Clock::now() + sendingTime;

                while (LatencySamples::Clock::now() < end)
                {
                    const auto frame = makeNoteFrame (prefix, ++sent, note);
                    const auto start = LatencySamples::Clock::now();

                    if (! socket.send (frame))
                        return;

                    bridge.backend.waitForSent (note, sent);
                    samples[(size_t) page].add (LatencySamples::Clock::now() - start);
                }
            });
        }

        const auto start = LatencySamples::Clock::now();
        go = true;

        for (auto& player : players)
            player.join();

        secondsSending += std::chrono::duration<double> (LatencySamples::Clock::now() - start).count();
        commandsSent += bridge.backend.getTotalSent() - sentBefore;
    }

    LatencySamples all;

    for (auto& pageSamples : samples)
        all.addAll (pageSamples);

    all.report (state);
    state.counters["commands_per_s"] = secondsSending > 0.0 ? (double) commandsSent / secondsSending : 0.0;
}

/** With custom_controls > 0, that many controls outside the factory list are stored first (the
    most the store keeps), on notes the event does not address. */
void BM_FeedbackEventReachesAll32Pages (benchmark::State& state)
{
    BenchmarkBridge bridge;

    if (! bridge.started || ! bridge.openPages (32))
    {
        state.SkipWithError ("the bridge or its pages did not open");
        return;
    }

    const StoredCustomControls customControls (bridge.webControls, (int) state.range (0));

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
BENCHMARK (BM_PagesSendingAtOnce)->Arg (1)->Arg (8)->Arg (32)->ArgName ("pages")->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FeedbackEventReachesAll32Pages)->Arg (0)->Arg (256)->ArgName ("custom_controls")->Iterations (5000)->Unit (benchmark::kMicrosecond);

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
