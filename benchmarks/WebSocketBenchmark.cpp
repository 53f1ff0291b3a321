// Latency of the WebSocket paths on loopback: a text command from a page reaching the
// message handler, and one broadcast reaching 32 open pages.
// Run: build/benchmarks/WebSocketBenchmark --benchmark_repetitions=3

#include "BenchmarkRunner.h"
#include "LatencySamples.h"
#include "PageReceivers.h"
#include "support/TestTcpClient.h"
#include "web/server/LocalHttpServer.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>

using namespace corvanta;
using corvanta::benchmarks::LatencySamples;
using corvanta::benchmarks::receiveFrameOnEveryPage;

namespace
{
// Port 0 lets the server pick a free port, which openPage reads back through getBoundPort.
web::LocalHttpServerOptions loopbackOptions()
{
    web::LocalHttpServerOptions options;
    options.port = 0;
    options.bindAddress = "127.0.0.1";

    // Every page here comes from 127.0.0.1: as one device each, they may hold every session.
    options.maximumSessionsPerAddress = options.maximumSessions;
    options.maximumConnectionsPerAddress = options.maximumConnections;
    return options;
}

// Returns null when the WebSocket handshake fails, and each benchmark turns that into a skipped
// run.
std::unique_ptr<test::TestTcpClient> openPage (web::LocalHttpServer& server)
{
    auto page = std::make_unique<test::TestTcpClient> (server.getBoundPort());

    if (! test::openWebSocket (*page))
        return nullptr;

    return page;
}

// Each iteration times one client text frame from the moment it is sent until the handler has
// counted it. The count is shared with the handler under the mutex, and the loop sleeps on the
// condition variable until it catches up.
void BM_TextCommandReachesHandler (benchmark::State& state)
{
    web::LocalHttpServer server (loopbackOptions());

    std::mutex lock;
    std::condition_variable arrived;
    long received = 0;

    server.webSocketMessageHandler = [&] (web::LocalHttpServer::SessionId, const juce::String&)
    {
        {
            const std::lock_guard<std::mutex> scoped (lock);
            ++received;
        }

        arrived.notify_one();
        return juce::String();
    };

    juce::String error;

    if (! server.start (error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    auto page = openPage (server);

    if (page == nullptr)
    {
        state.SkipWithError ("no session");
        return;
    }

    const auto frame = test::makeClientFrame (1, R"({"action":"note","eventId":"bench-midi-1","controlId":"control-1","channel":1,"noteNumber":60,"pressed":true})");
    LatencySamples samples;
    long sent = 0;

    for (auto _ : state)
    {
        const auto start = LatencySamples::Clock::now();
        page->send (frame);
        ++sent;

        std::unique_lock<std::mutex> scoped (lock);
        // The loop waits for received to reach sent rather than for a single notification. A
        // notify that fires before the wait begins, or a spurious wake-up, therefore neither
        // stalls nor ends an iteration early. For example, after the third send the loop leaves
        // only once received is 3.
        arrived.wait (scoped, [&] { return received >= sent; });
        samples.add (LatencySamples::Clock::now() - start);
    }

    samples.report (state);
    page.reset();
    server.stop();
}

// Each iteration times one broadcast from the call until all 32 pages have read the whole frame,
// so the figure is the slowest page's.
void BM_BroadcastReaches32Sessions (benchmark::State& state)
{
    web::LocalHttpServer server (loopbackOptions());
    juce::String error;

    if (! server.start (error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    std::vector<std::unique_ptr<test::TestTcpClient>> pages;

    for (int i = 0; i < 32; ++i)
    {
        pages.push_back (openPage (server));

        if (pages.back() == nullptr)
        {
            state.SkipWithError ("no session");
            return;
        }
    }

    // Open sockets do not yet mean open sessions, so the sessionCount is polled every millisecond
    // for up to 10 seconds. A broadcast made before that point could miss pages and stall the
    // receive.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 10000;

    while (server.getStats().sessionCount < 32)
    {
        if (juce::Time::getMillisecondCounter() > giveUpAt)
        {
            state.SkipWithError ("not every page's session opened");
            return;
        }

        juce::Thread::sleep (1);
    }

    // A feedback push as the pages receive it.
    const juce::String push = "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"controlId\": \"control-12\",\r\n  \"velocity\": 127\r\n}";
    // Every page's socket is watched at once, as 32 devices would each read their own.
    const auto frameBytes = 2 + (size_t) push.getNumBytesAsUTF8();
    std::vector<pollfd> descriptors;

    for (auto& page : pages)
        descriptors.push_back ({ page->getHandle(), POLLIN, 0 });

    LatencySamples samples;

    for (auto _ : state)
    {

        const auto start = LatencySamples::Clock::now();
        server.broadcast (push);

        // Each page must read exactly frameBytes. That is 2 header bytes, enough for an unmasked
        // server frame whose payload is shorter than 126 bytes, plus the UTF-8 text. A failure
        // skips the run with the reason returned.
        if (const auto* failure = receiveFrameOnEveryPage (descriptors, frameBytes))
        {
            state.SkipWithError (failure);
            return;
        }

        samples.add (LatencySamples::Clock::now() - start);
    }

    samples.report (state);
    pages.clear();
    server.stop();
}
} // namespace

// Fixed iteration counts keep every run's sample set the same size for the percentiles.
BENCHMARK (BM_TextCommandReachesHandler)->Iterations (20000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BroadcastReaches32Sessions)->Iterations (5000)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return corvanta::benchmarks::runBenchmarks (argc, argv);
}
