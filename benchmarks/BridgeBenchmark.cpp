// Latency through the whole bridge on loopback: a page's note command until the MIDI output
// sends it, with 1 and with 32 pages open; 1, 8 and 32 pages that all send at once; and one MIDI
// feedback event from the arranger until all 32 open pages have read its push, with the factory
// controls only and with 256 custom controls stored; and the Reset button with pages open. The MIDI output stamps each message as it
// leaves; pages are woken outside the router's lock (see HandOffMidiBackend).
// Run: build-bench/benchmarks/BridgeBenchmark --benchmark_repetitions=3

#include "BenchmarkRunner.h"
#include "HandOffMidiBackend.h"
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

#include <netinet/in.h>
#include <poll.h>
#include <time.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvanta;
using corvanta::benchmarks::cpuNanoseconds;
using corvanta::benchmarks::HandOffMidiBackend;
using corvanta::benchmarks::LatencySamples;
using corvanta::benchmarks::receiveFrameOnEveryPage;

namespace
{
/** A page's masked note command frame; a new event identifier for each count, as a page makes
    them (a repeat would be dropped), and the moment it was made, as a page stamps it, so that the
    session's age rule judges every command. */
std::string makeNoteFrame (const std::string& prefix, long count, int noteNumber)
{
    return test::makeClientFrame (1, R"({"action":"note","eventId":")" + prefix + "-midi-" + std::to_string (count)
                                         + R"(","controlId":"control-1","channel":1,"noteNumber":)" + std::to_string (noteNumber)
                                         + R"(,"pressed":true,"madeAt":)" + std::to_string (juce::Time::getMillisecondCounterHiRes())
                                         + "}");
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

/** Every page here comes from 127.0.0.1: as one device each, they may hold every session and
    connection. Written for any server options, so that this benchmark also builds against a
    tree from before the per-device limits, for runs before and after a change. */
template <typename ServerOptions>
auto letOneAddressHoldEverything (ServerOptions& options, int) -> decltype (options.maximumSessionsPerAddress, void())
{
    options.maximumSessionsPerAddress = options.maximumSessions;
    options.maximumConnectionsPerAddress = options.maximumConnections;
}

template <typename ServerOptions>
void letOneAddressHoldEverything (ServerOptions&, long)
{
}

/** A running bridge on loopback ports whose MIDI output hands each message's note on. */
struct BenchmarkBridge
{
    explicit BenchmarkBridge (int httpPort = 0)
        : controller (companion, webControls, appearance, page,
                      [] { return true; }, [] { return false; }, [] { return juce::String ("wifi"); }, nullptr, nullptr,
                      makeOptions (httpPort))
    {
        juce::String error;
        companion.setOutputDevice ("arranger", error);
        started = controller.start (error);
    }

    ~BenchmarkBridge() { controller.stop(); }

    static web::BridgeWebController::Options makeOptions (int httpPort)
    {
        // Nothing listens on port 1 of loopback; the arranger client fails there and waits.
        auto options = test::makeLoopbackBridgeOptions (1);
        options.http.port = httpPort;
        options.arranger.timing.pauseAfterFailureMs = 600000;

        letOneAddressHoldEverything (options.http, 0);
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

    HandOffMidiBackend backend;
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
        samples.add (bridge.backend.waitForSent (40, ++sent) - start);
    }

    samples.report (state);
}

/** All pages send at once, each its next note command as soon as the previous one has reached
    the MIDI output, as players pressing as fast as the bridge lets them. Reports the commands
    per second that reached the output from all pages together, and the time from writing a
    command to the socket until the output sends it (a successful command has no reply on the
    WebSocket: its MIDI is what the page waits for). The process's CPU time is split between
    the program (session threads, decoding, router, output) and this benchmark's own pages and
    wakers, per command. */
void BM_PagesSendingAtOnce (benchmark::State& state)
{
    const auto pageCount = (int) state.range (0);
    BenchmarkBridge bridge;
    bridge.backend.setOutputWakesPages (state.range (1) != 0);

    if (! bridge.started || ! bridge.openPages (pageCount))
    {
        state.SkipWithError ("the bridge or its pages did not open");
        return;
    }

    constexpr auto sendingTime = std::chrono::seconds (3);
    std::vector<LatencySamples> samples ((size_t) pageCount);
    long commandsSent = 0;
    double secondsSending = 0.0;
    long long processCpu = 0, harnessCpu = 0;

    for (auto _ : state)
    {
        std::atomic<bool> go { false };
        std::atomic<long long> pagesCpu { 0 };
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

                const auto cpuAtStart = cpuNanoseconds (CLOCK_THREAD_CPUTIME_ID);
                const auto end = LatencySamples::Clock::now() + sendingTime;

                while (LatencySamples::Clock::now() < end)
                {
                    const auto frame = makeNoteFrame (prefix, ++sent, note);
                    const auto start = LatencySamples::Clock::now();

                    if (! socket.send (frame))
                        break;

                    samples[(size_t) page].add (bridge.backend.waitForSent (note, sent) - start);
                }

                pagesCpu += cpuNanoseconds (CLOCK_THREAD_CPUTIME_ID) - cpuAtStart;
            });
        }

        const auto wakersBefore = bridge.backend.getWakerCpuNanoseconds();
        const auto processBefore = cpuNanoseconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto start = LatencySamples::Clock::now();
        go = true;

        for (auto& player : players)
            player.join();

        secondsSending += std::chrono::duration<double> (LatencySamples::Clock::now() - start).count();
        commandsSent += bridge.backend.getTotalSent() - sentBefore;
        processCpu += cpuNanoseconds (CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        harnessCpu += pagesCpu + bridge.backend.getWakerCpuNanoseconds() - wakersBefore;
    }

    LatencySamples all;

    for (auto& pageSamples : samples)
        all.addAll (pageSamples);

    all.report (state);
    state.counters["commands_per_s"] = secondsSending > 0.0 ? (double) commandsSent / secondsSending : 0.0;

    if (commandsSent > 0)
    {
        state.counters["program_cpu_us"] = (double) (processCpu - harnessCpu) / 1000.0 / (double) commandsSent;
        state.counters["harness_cpu_us"] = (double) harnessCpu / 1000.0 / (double) commandsSent;
    }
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

    LatencySamples samples, firstPageSamples;
    int velocity = 1;

    for (auto _ : state)
    {
        velocity = velocity == 1 ? 2 : 1;

        const auto start = LatencySamples::Clock::now();
        auto firstPage = start;
        bridge.controller.applyMidiFeedback ({ 1, 40, velocity });

        if (const auto* failure = receiveFrameOnEveryPage (descriptors, frameBytes, &firstPage))
        {
            state.SkipWithError (failure);
            return;
        }

        samples.add (LatencySamples::Clock::now() - start);
        firstPageSamples.add (firstPage - start);
    }

    samples.report (state);
    firstPageSamples.report (state, "first_page_");
}
/** A loopback port that was free a moment ago, so that a restarted server binds the same one
    again, as the program's fixed port is. */
int findFreeLoopbackPort()
{
    const auto handle = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    const auto bound = ::bind (handle, (const sockaddr*) &address, sizeof (address)) == 0
                       && ::getsockname (handle, (sockaddr*) &address, &length) == 0;
    ::close (handle);
    return bound ? ntohs (address.sin_port) : 0;
}

/** The Reset button with pages open: the network side stopped and started again on its own
    port (as the main component does it), until a new page's GET / is answered there. Every
    open page must have seen its connection end. */
void BM_ResetWithPagesOpen (benchmark::State& state)
{
    BenchmarkBridge bridge (findFreeLoopbackPort());

    if (! bridge.started)
    {
        state.SkipWithError ("the bridge did not start");
        return;
    }

    LatencySamples samples;

    for (auto _ : state)
    {
        state.PauseTiming();
        bridge.pages.clear();

        if (! bridge.openPages ((int) state.range (0)))
        {
            state.SkipWithError ("the pages did not open");
            return;
        }

        state.ResumeTiming();
        const auto start = LatencySamples::Clock::now();

        bridge.controller.stop();
        juce::String error;

        if (! bridge.controller.start (error))
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        test::TestTcpClient newPage (bridge.controller.getHttpPort());
        newPage.send ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

        if (newPage.receiveUntil ("\r\n\r\n", 5000).rfind ("HTTP/1.1 200", 0) != 0)
        {
            state.SkipWithError ("the restarted server did not serve the page");
            return;
        }

        samples.add (LatencySamples::Clock::now() - start);

        state.PauseTiming();

        for (auto& page : bridge.pages)
        {
            if (! page->waitForClose (5000))
            {
                state.SkipWithError ("an open page was not closed by the reset");
                return;
            }
        }

        state.ResumeTiming();
    }

    samples.report (state);
}
} // namespace

BENCHMARK (BM_WebSocketNoteReachesMidiOutput)->Arg (1)->Arg (32)->ArgName ("pages")->Iterations (20000)->Unit (benchmark::kMicrosecond);
// output_wakes_page:1 is the comparison in which the output wakes the waiting page itself.
BENCHMARK (BM_PagesSendingAtOnce)->ArgNames ({ "pages", "output_wakes_page" })
    ->Args ({ 1, 0 })->Args ({ 8, 0 })->Args ({ 32, 0 })->Args ({ 1, 1 })->Args ({ 32, 1 })
    ->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FeedbackEventReachesAll32Pages)->Arg (0)->Arg (256)->ArgName ("custom_controls")->Iterations (5000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ResetWithPagesOpen)->Arg (0)->Arg (32)->ArgName ("pages")->Iterations (50)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The bridge reads the settings store: keep it away from the user's own.
    char home[] = "/tmp/corvanta-bench-home.XXXXXX";

    if (::mkdtemp (home) == nullptr)
        return 1;

    ::setenv ("HOME", home, 1);
    ::unsetenv ("XDG_CONFIG_HOME");

    const auto result = corvanta::benchmarks::runBenchmarks (argc, argv);
    juce::File (home).deleteRecursively();
    return result;
}
