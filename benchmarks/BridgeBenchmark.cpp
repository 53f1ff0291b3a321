// Latency through the whole bridge on loopback: a page's note command until the MIDI output
// sends it, with 1 and with 32 pages open; 1, 8 and 32 pages that all send at once; a line of
// MIDI feedback on the arranger's virtual input until the page that connected first, and until
// all 32 open pages, have read its push; and the Reset button with pages open. The feedback and
// the many senders are measured beside a minimal epoll server and a Node.js `ws` server doing
// the same (MinimalEpollServer.h, node/broadcast-server.mjs). The MIDI output stamps each message
// as it leaves; pages are woken outside the router's lock (see HandOffMidiBackend).
// Run: build-bench/benchmarks/BridgeBenchmark --benchmark_repetitions=3

#include "BenchmarkRunner.h"
#include "HandOffMidiBackend.h"
#include "LatencySamples.h"
#include "MinimalEpollServer.h"
#include "PageReceivers.h"
#include "midi/VirtualMidiPortBackend.h"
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

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

using namespace corvanta;

#ifndef CORVANTA_NODE_BENCHMARK_SERVER
 #define CORVANTA_NODE_BENCHMARK_SERVER "benchmarks/node/broadcast-server.mjs"
#endif
using corvanta::benchmarks::cpuNanoseconds;
using corvanta::benchmarks::HandOffMidiBackend;
using corvanta::benchmarks::LatencySamples;
using corvanta::benchmarks::MinimalEpollServer;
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

/** Opens pages one after the other, four from each loopback address (127.0.0.1, then .2, ...)
    as devices with a few pages each; each has had an answer on its session, so the server counts
    them all, in this order. */
bool openPagesOn (int port, int count, std::vector<std::unique_ptr<test::TestTcpClient>>& pages)
{
    for (int i = 0; i < count; ++i)
    {
        const auto device = "127.0.0." + std::to_string (1 + (int) pages.size() / 4);
        pages.push_back (std::make_unique<test::TestTcpClient> (port, 0, device.c_str()));
        test::ServerFrame reply;

        if (! test::openWebSocket (*pages.back()) || ! pages.back()->send (test::makeClientFrame (1, "not json")))
            return false;

        // Its error reply, after the heartbeat a session opens with: nothing is left unread.
        do
        {
            if (! test::readServerFrame (*pages.back(), reply, 5000))
                return false;
        } while (test::readHeartbeat (reply.payload).has_value());
    }

    return true;
}

/** A folder of its own for the virtual MIDI ports and pipes, gone with the object. */
struct ScratchFolder
{
    ScratchFolder()
    {
        char path[] = "/tmp/corvanta-bench-midi.XXXXXX";

        if (::mkdtemp (path) != nullptr)
            folder = juce::File (path);
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

/** A running bridge on loopback ports whose MIDI output hands each message's note on, and whose
    arranger input is a virtual port: a line of hex bytes written to its pipe arrives on the
    port's own thread and goes to the bridge as the main component wires it. */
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

        // Written for the controller as the main component has it, so that this benchmark also
        // builds against a tree where feedback still went through the message thread first.
        onFeedback = [this] (const midi::MidiFeedbackEvent& event) { controller.applyMidiFeedback (event); };
        arrangerInput.onMessage = [this] (const juce::MidiMessage& message) { midi::dispatchFeedbackEvent (onFeedback, message); };
        scratch.folder.getChildFile ("arranger.present").create();
        started = started && arrangerInput.setInputDevice ("arranger", error);
    }

    ~BenchmarkBridge()
    {
        arrangerInput.stopAndCloseInput();
        controller.stop();
    }

    juce::File getArrangerLinePipe() const { return scratch.folder.getChildFile ("arranger.in"); }

    static web::BridgeWebController::Options makeOptions (int httpPort)
    {
        // Nothing listens on port 1 of loopback; the arranger client fails there and waits.
        auto options = test::makeLoopbackBridgeOptions (1);
        options.http.port = httpPort;
        options.arranger.timing.pauseAfterFailureMs = 600000;

        letOneAddressHoldEverything (options.http, 0);
        return options;
    }

    bool openPages (int count) { return openPagesOn (controller.getHttpPort(), count, pages); }

    ScratchFolder scratch;
    HandOffMidiBackend backend;
    midi::MidiDeviceManager companion { backend };
    midi::VirtualMidiPortBackend virtualPorts { scratch.folder };
    midi::MidiDeviceManager arrangerInput { virtualPorts };
    midi::MidiFeedbackCallback onFeedback;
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

/** The servers measured side by side: the program, a minimal epoll server of this benchmark's
    own (MinimalEpollServer.h) and a plain Node.js `ws` server (node/broadcast-server.mjs). */
enum ServerKind
{
    programServer = 0,
    minimalEpollServer = 1,
    nodeWsServer = 2
};

/** node/broadcast-server.mjs in a process of its own, listening on a loopback port; it ends
    when its standard input closes, with the object. */
struct NodeWsServer
{
    explicit NodeWsServer (const std::string& pipe)
    {
        const auto* script = std::getenv ("CORVANTA_NODE_BENCHMARK_SERVER");
        const std::string scriptPath = script != nullptr ? script : CORVANTA_NODE_BENCHMARK_SERVER;
        int input[2] = { -1, -1 }, output[2] = { -1, -1 };

        if (::pipe (input) != 0 || ::pipe (output) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
        posix_spawn_file_actions_addclose (&actions, input[1]);
        posix_spawn_file_actions_addclose (&actions, output[0]);

        std::string node = "node";
        auto scriptArgument = scriptPath;
        auto pipeArgument = pipe;
        char* arguments[] = { node.data(), scriptArgument.data(), pipeArgument.data(), nullptr };
        const auto spawned = ::posix_spawnp (&process, "node", &actions, nullptr, arguments, environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
        ::close (input[0]);
        ::close (output[1]);
        keepAlive = input[1];

        if (! spawned)
        {
            process = -1;
            ::close (output[0]);
            return;
        }

        // The first line is the port, once the server listens.
        std::string line;
        char character = 0;
        pollfd readable { output[0], POLLIN, 0 };

        while (::poll (&readable, 1, 10000) == 1 && ::read (output[0], &character, 1) == 1 && character != '\n')
            line += character;

        ::close (output[0]);
        port = std::atoi (line.c_str());
    }

    ~NodeWsServer()
    {
        if (keepAlive >= 0)
            ::close (keepAlive);

        if (process > 0)
        {
            for (int i = 0; i < 200 && ::waitpid (process, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            if (::kill (process, 0) == 0)
            {
                ::kill (process, SIGKILL);
                ::waitpid (process, nullptr, 0);
            }
        }
    }

    pid_t process = -1;
    int keepAlive = -1;
    int port = 0;
};

/** One of the three servers, the pages opened on it in order, and the pipe that plays the
    arranger's MIDI input line for it. */
struct ServerUnderTest
{
    explicit ServerUnderTest (int kind)
    {
        if (kind == programServer)
        {
            bridge = std::make_unique<BenchmarkBridge>();
            ready = bridge->started;
            port = bridge->controller.getHttpPort();
            linePipe = bridge->getArrangerLinePipe().getFullPathName().toStdString();
            output = &bridge->backend;
        }
        else
        {
            linePipe = scratch.folder.getChildFile ("arranger.in").getFullPathName().toStdString();
            ready = ::mkfifo (linePipe.c_str(), 0600) == 0;
            output = &ownOutput;

            if (kind == minimalEpollServer)
            {
                ownOutputPort = ownOutput.openOutput ("arranger");
                epollServer = std::make_unique<MinimalEpollServer> (linePipe, ownOutputPort.get());
                port = epollServer->getPort();
            }
            else
            {
                nodeServer = std::make_unique<NodeWsServer> (linePipe);
                port = nodeServer->port;
                answersOnTheSocket = true;
            }
        }

        // Non-blocking, so that a server that never opens its end fails the run instead of hanging
        // it; the Node server opens its end a moment after it listens.
        for (int attempt = 0; ready && port > 0 && lineWriter < 0 && attempt < 500; ++attempt)
        {
            lineWriter = ::open (linePipe.c_str(), O_WRONLY | O_NONBLOCK);

            if (lineWriter < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        ready = lineWriter >= 0;
    }

    ~ServerUnderTest()
    {
        if (lineWriter >= 0)
            ::close (lineWriter);

        pages.clear();
    }

    bool openPages (int count) { return ready && openPagesOn (port, count, pages); }

    /** A note on or off on the arranger's line, as its MIDI output would put it there. */
    bool playFeedbackLine (int noteNumber, int velocity)
    {
        char line[32];
        const auto length = std::snprintf (line, sizeof (line), "%s %02X %02X\n", velocity > 0 ? "90" : "80", noteNumber, velocity);
        return ::write (lineWriter, line, (size_t) length) == length;
    }

    ScratchFolder scratch;
    HandOffMidiBackend ownOutput;
    std::unique_ptr<midi::MidiPortBackend::OutputPort> ownOutputPort;
    std::unique_ptr<BenchmarkBridge> bridge;
    std::unique_ptr<MinimalEpollServer> epollServer;
    std::unique_ptr<NodeWsServer> nodeServer;
    HandOffMidiBackend* output = nullptr;
    bool answersOnTheSocket = false; // the Node server answers a command on the page's socket
    std::vector<std::unique_ptr<test::TestTcpClient>> pages;
    std::string linePipe;
    int lineWriter = -1;
    int port = 0;
    bool ready = false;
};

/** All pages send at once, each its next note command as soon as the previous one has reached
    the MIDI output, as players pressing as fast as the bridge lets them. Reports the commands
    per second that reached the output from all pages together, and the time from writing a
    command to the socket until the output sends it (a successful command has no reply on the
    WebSocket: its MIDI is what the page waits for). The process's CPU time is split between
    the program (session threads, decoding, router, output) and this benchmark's own pages and
    wakers, per command. A server that answers on the socket instead (the Node server) is timed
    until the page has read the answer. */
void sendFromEveryPageAtOnce (benchmark::State& state, ServerUnderTest& server)
{
    const auto pageCount = (int) server.pages.size();
    auto& backend = *server.output;
    constexpr auto sendingTime = std::chrono::seconds (3);
    std::vector<LatencySamples> samples ((size_t) pageCount);
    std::atomic<long> answered { 0 };
    long commandsSent = 0;
    double secondsSending = 0.0;
    long long processCpu = 0, harnessCpu = 0;

    for (auto _ : state)
    {
        std::atomic<bool> go { false };
        std::atomic<long long> pagesCpu { 0 };
        std::vector<std::thread> players;
        const auto sentBefore = backend.getTotalSent() + answered.load();

        for (int page = 0; page < pageCount; ++page)
        {
            players.emplace_back ([&, page]
            {
                auto& socket = *server.pages[(size_t) page];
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

                    if (server.answersOnTheSocket)
                    {
                        test::ServerFrame reply;

                        if (! test::readServerFrame (socket, reply, 5000))
                            break;

                        samples[(size_t) page].add (LatencySamples::Clock::now() - start);
                        ++answered;
                        continue;
                    }

                    samples[(size_t) page].add (backend.waitForSent (note, sent) - start);
                }

                pagesCpu += cpuNanoseconds (CLOCK_THREAD_CPUTIME_ID) - cpuAtStart;
            });
        }

        const auto wakersBefore = backend.getWakerCpuNanoseconds();
        const auto processBefore = cpuNanoseconds (CLOCK_PROCESS_CPUTIME_ID);
        const auto start = LatencySamples::Clock::now();
        go = true;

        for (auto& player : players)
            player.join();

        secondsSending += std::chrono::duration<double> (LatencySamples::Clock::now() - start).count();
        commandsSent += backend.getTotalSent() + answered.load() - sentBefore;
        processCpu += cpuNanoseconds (CLOCK_PROCESS_CPUTIME_ID) - processBefore;
        harnessCpu += pagesCpu + backend.getWakerCpuNanoseconds() - wakersBefore;
    }

    LatencySamples all;

    for (auto& pageSamples : samples)
        all.addAll (pageSamples);

    all.report (state);
    state.counters["commands_per_s"] = secondsSending > 0.0 ? (double) commandsSent / secondsSending : 0.0;

    // The Node server's CPU is in a process of its own: only the split within this one means anything.
    if (commandsSent > 0 && ! server.answersOnTheSocket)
    {
        state.counters["program_cpu_us"] = (double) (processCpu - harnessCpu) / 1000.0 / (double) commandsSent;
        state.counters["harness_cpu_us"] = (double) harnessCpu / 1000.0 / (double) commandsSent;
    }
}

void BM_PagesSendingAtOnce (benchmark::State& state)
{
    ServerUnderTest server (programServer);
    server.bridge->backend.setOutputWakesPages (state.range (1) != 0);

    if (! server.openPages ((int) state.range (0)))
    {
        state.SkipWithError ("the bridge or its pages did not open");
        return;
    }

    sendFromEveryPageAtOnce (state, server);
}

/** 32 pages sending at once on the program and, in the same run, on the two servers beside it. */
void BM_32PagesSendingAtOnceBeside (benchmark::State& state)
{
    ServerUnderTest server ((int) state.range (0));

    if (! server.openPages (32))
    {
        state.SkipWithError ("the server or its pages did not open");
        return;
    }

    sendFromEveryPageAtOnce (state, server);
}

/** A line of MIDI feedback written to the arranger's input pipe (a note on control-1's note 40,
    the velocity alternating so that every line is a change) until the page that connected first
    and until all 32 open pages have read the whole push: the virtual port's reader, the MIDI
    callback, finding the controls the note colours, the feedback store and the broadcast, on
    the program and on the two servers beside it. With custom_controls > 0, that many controls
    outside the factory list are stored first (the most the store keeps), on notes the event does
    not address (the program only). */
void BM_FeedbackLineReachesPages (benchmark::State& state)
{
    ServerUnderTest server ((int) state.range (0));

    if (! server.openPages (32))
    {
        state.SkipWithError ("the server or its pages did not open");
        return;
    }

    std::unique_ptr<StoredCustomControls> customControls;

    if (server.bridge != nullptr && state.range (1) > 0)
        customControls = std::make_unique<StoredCustomControls> (server.bridge->webControls, (int) state.range (1));

    const juce::String push = "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"id\": \"control-1\",\r\n  \"velocity\": 1\r\n}";
    const auto frameBytes = 2 + (size_t) push.getNumBytesAsUTF8();

    // The page that connected first (the stage tablet, say) is read by a thread of its own, as
    // a device of its own reads it; the other 31 by one thread watching them all.
    std::vector<pollfd> descriptors;

    for (size_t i = 1; i < server.pages.size(); ++i)
        descriptors.push_back ({ server.pages[i]->getHandle(), POLLIN, 0 });

    using Clock = LatencySamples::Clock;
    std::atomic<long> firstPageFrames { 0 };
    std::atomic<Clock::rep> firstPageAt { 0 };
    std::atomic<bool> stopReading { false }, firstPageFailed { false };

    std::thread firstPageReader ([&]
    {
        std::vector<pollfd> own { { server.pages.front()->getHandle(), POLLIN, 0 } };

        while (! stopReading)
        {
            pollfd readable { own.front().fd, POLLIN, 0 };

            if (::poll (&readable, 1, 100) <= 0)
                continue;

            if (receiveFrameOnEveryPage (own, frameBytes) != nullptr)
            {
                firstPageFailed = true;
                return;
            }

            firstPageAt = Clock::now().time_since_epoch().count();
            ++firstPageFrames;
        }
    });

    LatencySamples samples, firstConnectedSamples;
    long iterations = 0;
    int velocity = 1;

    for (auto _ : state)
    {
        velocity = velocity == 1 ? 2 : 1;
        ++iterations;

        const auto start = Clock::now();
        const char* failure = server.playFeedbackLine (40, velocity) ? nullptr : "the line could not be written";

        if (failure == nullptr)
            failure = receiveFrameOnEveryPage (descriptors, frameBytes);

        auto othersDone = Clock::now();
        const auto deadline = othersDone + std::chrono::seconds (5);

        while (failure == nullptr && firstPageFrames.load() < iterations && ! firstPageFailed)
        {
            if (Clock::now() > deadline)
                failure = "the push did not reach the page that connected first";

            std::this_thread::yield();
        }

        if (failure != nullptr || firstPageFailed)
        {
            state.SkipWithError (failure != nullptr ? failure : "the page that connected first was closed");
            break;
        }

        const auto firstPage = Clock::time_point (Clock::duration (firstPageAt.load()));
        samples.add (std::max (othersDone, firstPage) - start);
        firstConnectedSamples.add (firstPage - start);
    }

    stopReading = true;
    firstPageReader.join();

    samples.report (state);
    firstConnectedSamples.report (state, "first_connected_");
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
// server: 0 the program, 1 the minimal epoll server, 2 the Node.js ws server.
BENCHMARK (BM_32PagesSendingAtOnceBeside)->Arg (programServer)->Arg (minimalEpollServer)->Arg (nodeWsServer)->ArgName ("server")
    ->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FeedbackLineReachesPages)->ArgNames ({ "server", "custom_controls" })
    ->Args ({ programServer, 0 })->Args ({ minimalEpollServer, 0 })->Args ({ nodeWsServer, 0 })->Args ({ programServer, 256 })
    ->Iterations (5000)->Unit (benchmark::kMicrosecond);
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
