// Round trip of one command datagram and its acknowledgement on loopback; a hosting
// app's page falls back to its WebSocket after 15 ms without an answer.
// Run: build/benchmarks/UdpMidiBenchmark --benchmark_repetitions=3

#include "BenchmarkRunner.h"
#include "LatencySamples.h"
#include "web/server/ReliableUdpMidiServer.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

using namespace corvanta;
using corvanta::benchmarks::LatencySamples;

namespace
{
// Each iteration times one datagram from a loopback socket until a reply is read back. The handler
// only returns true, so no MIDI output work sits inside the figure.
void BM_UdpDatagramRoundTrip (benchmark::State& state)
{
    // Port 0 leaves the choice of port to the system; every write reads it back through
    // getBoundPort.
    web::ReliableUdpMidiServer server (0, "127.0.0.1");
    server.commandHandler = [] (const midi::RemoteMidiCommand&, const juce::String&) { return true; };

    juce::String error;

    if (! server.open (error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    juce::DatagramSocket app (false);
    app.bindToPort (0, "127.0.0.1");

    const juce::String datagram = R"({"version":1,"type":"midi","eventId":"bench-midi-1","controlId":"control-1","action":"note","channel":1,"number":60,"value":127})";
    char reply[2048];
    LatencySamples samples;

    for (auto _ : state)
    {
        const auto start = LatencySamples::Clock::now();
        app.write ("127.0.0.1", server.getBoundPort(), datagram.toRawUTF8(), (int) datagram.getNumBytesAsUTF8());

        // If no reply comes within 5 seconds, or the read is empty, the whole run ends as skipped
        // instead of recording a sample. The samples therefore hold only answered round trips.
        if (app.waitUntilReady (true, 5000) != 1 || app.read (reply, sizeof (reply), false) <= 0)
        {
            state.SkipWithError ("no acknowledgement");
            return;
        }

        samples.add (LatencySamples::Clock::now() - start);
    }

    // report sorts the samples and sets median_us, p99_us and max_us. It sets nothing when the
    // loop left before any sample.
    samples.report (state);
    server.close();
}
} // namespace

BENCHMARK (BM_UdpDatagramRoundTrip)->Iterations (20000)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return corvanta::benchmarks::runBenchmarks (argc, argv);
}
