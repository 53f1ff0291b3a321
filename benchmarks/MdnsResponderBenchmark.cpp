// The multicast DNS responder on real sockets while another device keeps sending unrelated
// datagrams to the group at a steady rate: how many of the queries sent among them are
// answered, and how soon. Needs test hosts, so it runs only inside an isolated namespace:
// sudo tests/support/run-isolated.sh build-release/benchmarks/MdnsResponderBenchmark

#include "BenchmarkRunner.h"
#include "LatencySamples.h"
#include "support/DnsTestMessages.h"
#include "support/TestNetwork.h"
#include "web/mdns/BridgeMdnsPublisher.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace corvanta;
using corvanta::benchmarks::LatencySamples;
using corvanta::test::TestNetwork;

namespace
{
const char* const responderAddress = "10.77.9.1";
const char* const deviceAddress = "10.77.9.2";
constexpr int answerTimeoutMs = 2000;

sockaddr_in endpoint (const char* address, int port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_port = htons ((uint16_t) port);
    ::inet_pton (AF_INET, address, &result.sin_addr);
    return result;
}

/** A UDP socket of the device host on an ephemeral port, sending multicast from its link. */
int openDeviceSocket (const juce::String& host)
{
    return TestNetwork::callInside (host, []
    {
        const int handle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const auto local = endpoint (deviceAddress, 0);
        in_addr outgoing {};
        ::inet_pton (AF_INET, deviceAddress, &outgoing);

        if (handle < 0
            || ::bind (handle, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0
            || ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof (outgoing)) != 0)
        {
            if (handle >= 0)
                ::close (handle);

            return -1;
        }

        return handle;
    });
}

void sendToGroup (int handle, const test::DnsBytes& message)
{
    const auto group = endpoint ("224.0.0.251", 5353);
    ::sendto (handle, message.bytes().data(), message.size(), 0, reinterpret_cast<const sockaddr*> (&group), sizeof (group));
}

void BM_QueryAmidSteadyGroupTraffic (benchmark::State& state)
{
    TestNetwork network;

    if (network.getProblem().isNotEmpty())
    {
        state.SkipWithError (network.getProblem().toRawUTF8());
        return;
    }

    const auto responder = network.addHost ("responder");
    const auto device = network.addHost ("device");

    if (network.connect (responder, juce::String (responderAddress) + "/24", device, juce::String (deviceAddress) + "/24").size() != 2)
    {
        state.SkipWithError ("The test hosts could not be joined.");
        return;
    }

    // The responder's sockets belong to its host; its address list is fixed, since its
    // thread would otherwise look at this process's own namespace.
    web::BridgeMdnsPublisher::Configuration configuration;
    configuration.listMachineAddresses = [] { return juce::StringArray { responderAddress }; };
    configuration.openSocket = [responder] (const juce::String& address, int port, const juce::String& group, juce::String& error)
    {
        std::unique_ptr<platform::MulticastInterfaceSocket> socket;
        TestNetwork::callInside (responder, [&]
        {
            socket = platform::MulticastInterfaceSocket::open (address, port, group, error);
            return 0;
        });
        return socket;
    };

    web::BridgeMdnsPublisher publisher (configuration);
    juce::String error;

    if (! publisher.start (error))
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }

    const int chatter = openDeviceSocket (device);
    const int querier = openDeviceSocket (device);
    const auto datagramsPerSecond = (int) state.range (0);
    std::atomic<bool> sending { true };

    std::thread background ([&]
    {
        const auto unrelated = test::makeQuery (0, { { "printer.local", 1 } });
        const auto start = std::chrono::steady_clock::now();

        for (long sent = 0; sending; ++sent)
        {
            std::this_thread::sleep_until (start + std::chrono::microseconds (sent * 1000000 / datagramsPerSecond));
            sendToGroup (chatter, unrelated);
        }
    });

    LatencySamples samples;
    int answered = 0, asked = 0;
    const auto query = test::makeQuery (0x5151, { { "corvanta.local", 1 } });

    for (auto _ : state)
    {
        ++asked;
        const auto start = LatencySamples::Clock::now();
        sendToGroup (querier, query);

        pollfd waiting { querier, POLLIN, 0 };
        char reply[1500];

        if (::poll (&waiting, 1, answerTimeoutMs) == 1 && ::recv (querier, reply, sizeof (reply), 0) > 0)
        {
            samples.add (LatencySamples::Clock::now() - start);
            ++answered;
        }

        // Queries twice a second or so, as a page looking for the program repeats them.
        std::this_thread::sleep_for (std::chrono::milliseconds (400));
    }

    sending = false;
    background.join();
    publisher.stop();
    ::close (chatter);
    ::close (querier);

    samples.report (state);
    state.counters["answered"] = answered;
    state.counters["asked"] = asked;
}
} // namespace

BENCHMARK (BM_QueryAmidSteadyGroupTraffic)->Arg (100)->Arg (1000)->Arg (5000)->Iterations (20)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return corvanta::benchmarks::runBenchmarks (argc, argv);
}
