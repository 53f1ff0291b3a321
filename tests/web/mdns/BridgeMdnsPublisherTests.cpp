// The responder's life on a fake network: announcements, answers, address changes, goodbyes.

#include "support/DnsTestMessages.h"
#include "web/mdns/BridgeMdnsPublisher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

using corvanta::test::DnsReply;
using corvanta::test::makeQuery;
using corvanta::test::toHex;
using corvanta::web::BridgeMdnsPublisher;
using corvanta::web::DnsQuery;
using corvanta::web::DnsQueryKind;

namespace
{
// Runs a BridgeMdnsPublisher against FakeNetwork, which stands in for the machine's address list
// and its sockets, and checks every datagram the publisher sends. configuration() hands the
// publisher callbacks that list the fake addresses, open fake sockets and wait on a condition
// variable until a datagram is queued for one of its sockets. Tests call deliver to queue
// datagrams per address; each socket write goes to one sent log, which describe turns into "from
// -> to:port hex" lines compared with messages made by buildResponse. The publisher's thread and
// the test thread share this state under one mutex, so tests poll with waitForSent. The last two
// tests call the static candidate and subnet checks directly.
struct Datagram
{
    // For sent datagrams from is the writing socket's address; for delivered ones it is the
    // simulated sender, and port is that sender's port.
    juce::String from;
    juce::String to;
    int port = 0;
    juce::MemoryBlock data;
};

/** The machine's addresses and the sockets the responder opens on them. Sockets read what a
    test delivers to their address and record everything they write.
*/
class FakeNetwork
{
public:
    // The publisher reads this list through listMachineAddresses on each address check, every
    // addressCheckIntervalMs.
    void setAddresses (const juce::StringArray& newAddresses)
    {
        const std::lock_guard<std::mutex> guard (lock);
        addresses = newAddresses;
    }

    // Replaces the refused list, so refuse ({}) lets every address open again; sockets already
    // open are not touched.
    void refuse (const juce::StringArray& addressesToRefuse)
    {
        const std::lock_guard<std::mutex> guard (lock);
        refused = addressesToRefuse;
    }

    void deliver (const juce::String& to, const juce::String& from, int port, const corvanta::test::DnsBytes& message)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Each datagram waits in the queue of the address it was sent to, for the socket on
            // that address to read.
            inbound[to].push_back ({ from, to, port, message.block() });
        }

        // Notified after the lock is released, waking any waitForDatagram call so the publisher
        // reads without waiting out its timeout.
        arrived.notify_all();
    }

    // A copy, so the caller can inspect it while the publisher keeps writing.
    std::vector<Datagram> getSent() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return sent;
    }

    // Counts every refused open, including ones refused for a wrong port or group, so tests can
    // see that retries happened.
    int getRefusedOpens() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return refusedOpens;
    }

    // Addresses with a live socket: added on open, removed by the socket's destructor.
    juce::StringArray getOpenSockets() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return open;
    }

    /** Polls until the condition on the sent datagrams holds; generous, as a loaded machine is slow. */
    bool waitForSent (const std::function<bool (const std::vector<Datagram>&)>& condition, int timeoutMs = 5000) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (condition (getSent()))
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }

        // One last check after the deadline, so a condition met during the final sleep still
        // counts.
        return condition (getSent());
    }

    BridgeMdnsPublisher::Configuration configuration()
    {
        BridgeMdnsPublisher::Configuration result;
        result.listMachineAddresses = [this]
        {
            const std::lock_guard<std::mutex> guard (lock);
            return addresses;
        };
        result.openSocket = [this] (const juce::String& address, int port, const juce::String& group, juce::String& error)
        {
            return openSocket (address, port, group, error);
        };
        // Returns true once any of the given sockets has a queued datagram, false after timeoutMs.
        // The predicate runs under the same lock deliver takes, so a datagram delivered just
        // before the wait is not missed.
        result.waitForDatagram = [this] (const std::vector<corvanta::platform::MulticastInterfaceSocket*>& sockets, int timeoutMs)
        {
            std::unique_lock<std::mutex> guard (lock);
            return arrived.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&]
            {
                for (auto* socket : sockets)
                    if (! inbound[socket->getAddress()].empty())
                        return true;

                return false;
            });
        };
        // Address checks every 20 ms make address changes and retries show within the tests'
        // timeouts; the hour-long announcement interval keeps repeat announcements out of every
        // test but the one that shortens it.
        result.addressCheckIntervalMs = 20;
        result.announcementIntervalMs = 60 * 60 * 1000;
        return result;
    }

private:
    class Socket final : public corvanta::platform::MulticastInterfaceSocket
    {
    public:
        Socket (FakeNetwork& owner, juce::String ownAddress) : network (owner), address (std::move (ownAddress)) {}

        // Takes the network's lock, so a socket must not outlive its FakeNetwork.
        ~Socket() override
        {
            const std::lock_guard<std::mutex> guard (network.lock);
            network.open.removeString (address);
        }

        juce::String getAddress() const override { return address; }
        juce::String getNetmask() const override { return "255.255.255.0"; }

        // Returns 0 when nothing is queued; a datagram longer than maximumSize is cut and the rest
        // lost.
        int read (void* buffer, int maximumSize, juce::String& senderAddress, int& senderPort) override
        {
            const std::lock_guard<std::mutex> guard (network.lock);
            auto& queue = network.inbound[address];

            if (queue.empty())
                return 0;

            const auto datagram = queue.front();
            queue.pop_front();
            const auto size = juce::jmin ((int) datagram.data.getSize(), maximumSize);
            std::memcpy (buffer, datagram.data.getData(), (size_t) size);
            senderAddress = datagram.from;
            senderPort = datagram.port;
            return size;
        }

        // Never fails; each write is logged with this socket's address as from.
        bool write (const juce::String& to, int port, const void* data, int size) override
        {
            const std::lock_guard<std::mutex> guard (network.lock);
            network.sent.push_back ({ address, to, port, juce::MemoryBlock (data, (size_t) size) });
            return true;
        }

    private:
        FakeNetwork& network;
        const juce::String address;
    };

    std::unique_ptr<corvanta::platform::MulticastInterfaceSocket> openSocket (const juce::String& address, int port,
                                                                              const juce::String& group, juce::String& error)
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (port != 5353 || group != "224.0.0.251" || refused.contains (address))
        {
            ++refusedOpens;
            error = "Refused.";
            return nullptr;
        }

        open.add (address);
        return std::make_unique<Socket> (*this, address);
    }

    // One mutex guards all state and is shared with the sockets and the condition variable;
    // mutable so the const getters can lock it.
    mutable std::mutex lock;
    std::condition_variable arrived;
    juce::StringArray addresses, refused, open;
    int refusedOpens = 0;
    // Queues keyed by destination address; operator[] in read and waitForDatagram creates empty
    // ones as needed.
    std::map<juce::String, std::deque<Datagram>> inbound;
    std::vector<Datagram> sent;
};

// Builds the unsolicited message the publisher should send for kind; the result is not checked, so
// for a bad address the message is empty.
juce::MemoryBlock unsolicited (DnsQueryKind kind, const juce::String& address, juce::uint32 ttl)
{
    DnsQuery query;
    query.kind = kind;
    juce::MemoryBlock message;
    BridgeMdnsPublisher::buildResponse (query, address, ttl, message);
    return message;
}

/** The two messages one socket sends when it announces or says goodbye. */
std::vector<std::string> announcementFrom (const juce::String& address, juce::uint32 ttl)
{
    // Same "from -> to:port hex" shape describe produces, so both sides compare as strings.
    const auto prefix = address.toStdString() + " -> 224.0.0.251:5353 ";
    // Host-address message first, then the service-type message: the order the publisher sends
    // them in.
    return { prefix + toHex (unsolicited (DnsQueryKind::hostAddress, address, ttl)),
             prefix + toHex (unsolicited (DnsQueryKind::serviceType, address, ttl)) };
}

// from skips datagrams sent before a snapshot of getSent().size(), so tests compare only what one
// step caused.
std::vector<std::string> describe (const std::vector<Datagram>& datagrams, size_t from = 0)
{
    std::vector<std::string> result;

    for (auto i = from; i < datagrams.size(); ++i)
        result.push_back (datagrams[i].from.toStdString() + " -> " + datagrams[i].to.toStdString() + ":"
                          + std::to_string (datagrams[i].port) + " " + toHex (datagrams[i].data));

    return result;
}

std::vector<std::string> concat (std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> result;

    for (const auto& part : parts)
        result.insert (result.end(), part.begin(), part.end());

    return result;
}

class BridgeMdnsPublisherTest : public ::testing::Test
{
protected:
    // Rebuilds and starts the publisher on the given addresses; a failed ASSERT here returns only
    // from this helper, not from the test.
    void startWith (const juce::StringArray& addresses)
    {
        network.setAddresses (addresses);
        publisher = std::make_unique<BridgeMdnsPublisher> (network.configuration());
        // The callback runs on the publisher's thread, hence changesLock.
        publisher->onAddressesChanged = [this] (const juce::String& changed)
        {
            const std::lock_guard<std::mutex> guard (changesLock);
            changes.add (changed);
        };

        juce::String error;
        ASSERT_TRUE (publisher->start (error)) << error;
        ASSERT_TRUE (publisher->isRunning());
    }

    juce::StringArray getChanges()
    {
        const std::lock_guard<std::mutex> guard (changesLock);
        return changes;
    }

    // network is declared before publisher, so it is destroyed after it, and sockets the publisher
    // still holds can still reach network's lock.
    FakeNetwork network;
    std::unique_ptr<BridgeMdnsPublisher> publisher;
    std::mutex changesLock;
    juce::StringArray changes;
};
} // namespace

TEST_F (BridgeMdnsPublisherTest, StartAnnouncesOnEveryCandidateAndStopSaysGoodbye)
{
    startWith ({ "192.168.1.20", "192.168.56.1", "10.0.0.5" });

    EXPECT_EQ (describe (network.getSent()), concat ({ announcementFrom ("10.0.0.5", 120), announcementFrom ("192.168.1.20", 120) }));
    EXPECT_EQ (network.getOpenSockets(), juce::StringArray ({ "10.0.0.5", "192.168.1.20" }));

    const auto before = network.getSent().size();
    // stop sends TTL-0 goodbyes on each socket and closes them, again before returning.
    publisher->stop();

    EXPECT_FALSE (publisher->isRunning());
    EXPECT_EQ (describe (network.getSent(), before), concat ({ announcementFrom ("10.0.0.5", 0), announcementFrom ("192.168.1.20", 0) }));
    EXPECT_TRUE (network.getOpenSockets().isEmpty());
}

TEST_F (BridgeMdnsPublisherTest, StartingAgainSaysGoodbyeFirstAndAnswersAfterwards)
{
    startWith ({ "10.0.0.5" });
    const auto before = network.getSent().size();

    juce::String error = "stale";
    // A second start while running says goodbye on the old sockets, announces again, and clears
    // the stale error on success.
    ASSERT_TRUE (publisher->start (error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (describe (network.getSent(), before), concat ({ announcementFrom ("10.0.0.5", 0), announcementFrom ("10.0.0.5", 120) }));

    // The restarted thread serves the new socket.
    const auto afterRestart = network.getSent().size();
    network.deliver ("10.0.0.5", "10.0.0.7", 5353, makeQuery (0, { { "corvanta.local", 1 } }));
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>& sent) { return sent.size() > afterRestart; }));
    // The answer to the A question is byte for byte the host-address announcement: ID 0, no
    // questions, TTL 120.
    EXPECT_EQ (describe (network.getSent(), afterRestart), std::vector<std::string> { announcementFrom ("10.0.0.5", 120)[0] });
}

TEST_F (BridgeMdnsPublisherTest, StartReportsWhyNothingCouldBePublished)
{
    struct Case
    {
        const char* label;
        juce::StringArray addresses, refused;
        const char* error;
    };

    const Case cases[] = {
        { "no usable address", { "127.0.0.1", "8.8.8.8" }, {}, "Could not determine a local IPv4 address for corvanta.local." },
        { "no socket opens", { "10.0.0.5", "10.0.0.6" }, { "10.0.0.5", "10.0.0.6" }, "Could not publish corvanta.local on Windows." },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);
        // A network of its own, so the refusals stay out of the fixture's network; on failure
        // nothing is sent and the publisher is not running.
        FakeNetwork failing;
        failing.setAddresses (testCase.addresses);
        failing.refuse (testCase.refused);
        BridgeMdnsPublisher failingPublisher (failing.configuration());

        juce::String error = "stale";
        EXPECT_FALSE (failingPublisher.start (error));
        EXPECT_EQ (error, testCase.error);
        EXPECT_FALSE (failingPublisher.isRunning());
        EXPECT_TRUE (failing.getSent().empty());
    }
}

TEST_F (BridgeMdnsPublisherTest, AddressWhoseSocketCannotOpenIsLeftOut)
{
    network.refuse ({ "10.0.0.5" });
    startWith ({ "10.0.0.5", "10.0.0.6" });

    // The refused address gets no announcement, and start still succeeds on the other one.
    EXPECT_EQ (describe (network.getSent()), announcementFrom ("10.0.0.6", 120));
}

TEST_F (BridgeMdnsPublisherTest, QueriesAreAnsweredToTheGroupOrToASenderInTheSubnet)
{
    startWith ({ "10.0.0.5" });

    const auto hostQuestion = makeQuery (0x2a2a, { { "corvanta.local", 1 } });
    const auto hostQuestionQu = makeQuery (0x2a2a, { { "corvanta.local", 1, 0x8001 } });

    // Builds the expected bytes through the same parse and build path as the publisher, so these
    // cases check only where the answer goes.
    auto replyTo = [] (const corvanta::test::DnsBytes& query, int senderPort)
    {
        juce::MemoryBlock message;
        BridgeMdnsPublisher::buildResponse (BridgeMdnsPublisher::parseQuery (query.bytes().data(), query.size(), senderPort),
                                            "10.0.0.5", 120, message);
        return toHex (message);
    };

    struct Case
    {
        const char* label;
        corvanta::test::DnsBytes query;
        juce::String sender;
        int senderPort;
        std::vector<std::string> expected;
    };

    // A QU question from outside the subnet falls back to the group; a legacy querier outside the
    // subnet gets nothing, as do responses and questions for other names.
    const Case cases[] = {
        { "multicast question", hostQuestion, "10.0.0.7", 5353, { "10.0.0.5 -> 224.0.0.251:5353 " + replyTo (hostQuestion, 5353) } },
        { "unicast-response question", hostQuestionQu, "10.0.0.7", 5353, { "10.0.0.5 -> 10.0.0.7:5353 " + replyTo (hostQuestionQu, 5353) } },
        { "unicast-response question from outside the subnet", hostQuestionQu, "10.0.1.7", 5353,
          { "10.0.0.5 -> 224.0.0.251:5353 " + replyTo (hostQuestionQu, 5353) } },
        { "legacy querier", hostQuestion, "10.0.0.7", 53000, { "10.0.0.5 -> 10.0.0.7:53000 " + replyTo (hostQuestion, 53000) } },
        { "legacy querier outside the subnet", hostQuestion, "192.168.9.9", 53000, {} },
        { "another responder's answer", makeQuery (0, { { "corvanta.local", 1 } }, 0x8400), "10.0.0.7", 5353, {} },
        { "a question for another host", makeQuery (0, { { "printer.local", 1 } }), "10.0.0.7", 5353, {} },
    };

    // The responder reads a socket's datagrams in order: once the probe's answer is out,
    // whatever the case's datagram caused is out too.
    const auto probe = makeQuery (0, { { "_services._dns-sd._udp.local", 12 } });
    const auto probeAnswer = "10.0.0.5 -> 224.0.0.251:5353 " + replyTo (probe, 5353);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);
        const auto before = network.getSent().size();
        network.deliver ("10.0.0.5", testCase.sender, testCase.senderPort, testCase.query);
        network.deliver ("10.0.0.5", "10.0.0.7", 5353, probe);

        // Waits until the last datagram sent is the probe's answer, which comes after whatever the
        // case caused.
        ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>& sent)
                                          { return sent.size() > before && describe (sent).back() == probeAnswer; }));

        auto caused = describe (network.getSent(), before);
        // Drops the probe's answer, leaving only what the case's datagram caused.
        caused.pop_back();
        EXPECT_EQ (caused, testCase.expected);
    }
}

TEST_F (BridgeMdnsPublisherTest, AQueryBehindAFloodOfOtherTrafficIsAnsweredWithoutWaitingForTurns)
{
    startWith ({ "10.0.0.5", "10.0.0.6" });
    const auto before = network.getSent().size();

    // Other devices' questions and answers on both links, then one question for us.
    for (int i = 0; i < 1000; ++i)
    {
        network.deliver (i % 2 == 0 ? "10.0.0.5" : "10.0.0.6", "10.0.0.7", 5353, makeQuery (0, { { "printer.local", 1 } }));
        network.deliver ("10.0.0.6", "10.0.0.8", 5353, makeQuery (0, { { "speaker.local", 1 } }, 0x8400));
    }

    network.deliver ("10.0.0.6", "10.0.0.7", 5353, makeQuery (0, { { "corvanta.local", 1 } }));

    // One datagram per socket and pass, with a pause after each, took half a minute here.
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>& sent) { return sent.size() > before; }, 5000));
    EXPECT_EQ (describe (network.getSent(), before), std::vector<std::string> { announcementFrom ("10.0.0.6", 120)[0] });
}

TEST_F (BridgeMdnsPublisherTest, AddressChangeSaysGoodbyeOnTheOldAddressAndAnnouncesTheNewOne)
{
    startWith ({ "10.0.0.5" });
    const auto before = network.getSent().size();

    network.setAddresses ({ "10.0.0.9", "127.0.0.1" });

    // Four datagrams: two goodbyes on the old address, then two announcements on the new one.
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>& sent) { return sent.size() >= before + 4; }));
    EXPECT_EQ (describe (network.getSent(), before), concat ({ announcementFrom ("10.0.0.5", 0), announcementFrom ("10.0.0.9", 120) }));
    EXPECT_EQ (network.getOpenSockets(), juce::StringArray ({ "10.0.0.9" }));

    // The callback follows the announcement on the same thread; give it a moment to land.
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>&) { return getChanges().size() == 1; }));
    // The callback receives the new candidate address.
    EXPECT_EQ (getChanges(), juce::StringArray ({ "10.0.0.9" }));
}

TEST_F (BridgeMdnsPublisherTest, FailedReopenIsRetriedUntilASocketOpens)
{
    startWith ({ "10.0.0.5" });
    const auto before = network.getSent().size();

    network.refuse ({ "10.0.0.9" });
    network.setAddresses ({ "10.0.0.9" });

    // The old address's goodbye goes out even though the new socket does not open; at least three
    // refused opens then show the publisher retrying on its address checks.
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>& sent) { return sent.size() >= before + 2; }));
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>&) { return network.getRefusedOpens() >= 3; }));
    EXPECT_EQ (describe (network.getSent(), before), announcementFrom ("10.0.0.5", 0));
    // No change is reported while no socket is open, and the publisher keeps running without any
    // socket.
    EXPECT_TRUE (getChanges().isEmpty());
    EXPECT_TRUE (publisher->isRunning());

    network.refuse ({});

    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>& sent) { return sent.size() >= before + 4; }));
    // Once an open succeeds, the new address is announced and reported once.
    EXPECT_EQ (describe (network.getSent(), before), concat ({ announcementFrom ("10.0.0.5", 0), announcementFrom ("10.0.0.9", 120) }));
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>&) { return getChanges().size() == 1; }));
    EXPECT_EQ (getChanges(), juce::StringArray ({ "10.0.0.9" }));
}

TEST_F (BridgeMdnsPublisherTest, AnInterfaceWhoseSocketFailedIsTriedAgainAndAnnouncedOnItsOwn)
{
    network.refuse ({ "10.0.0.9" });
    startWith ({ "10.0.0.5", "10.0.0.9" });

    EXPECT_EQ (describe (network.getSent()), announcementFrom ("10.0.0.5", 120));
    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>&) { return network.getRefusedOpens() >= 3; }));
    const auto before = network.getSent().size();

    network.refuse ({});

    ASSERT_TRUE (network.waitForSent ([&] (const std::vector<Datagram>& sent) { return sent.size() >= before + 2; }));
    EXPECT_EQ (describe (network.getSent(), before), announcementFrom ("10.0.0.9", 120)) << "no goodbye on the working interface";
    EXPECT_EQ (network.getOpenSockets(), juce::StringArray ({ "10.0.0.5", "10.0.0.9" }));
    EXPECT_TRUE (getChanges().isEmpty()) << "the machine's addresses did not change";
}

TEST_F (BridgeMdnsPublisherTest, AnnouncesAgainAfterEachInterval)
{
    network.setAddresses ({ "10.0.0.5" });
    auto configuration = network.configuration();
    // A 100 ms interval fits several rounds into the wait.
    configuration.announcementIntervalMs = 100;
    publisher = std::make_unique<BridgeMdnsPublisher> (configuration);

    juce::String error;
    ASSERT_TRUE (publisher->start (error)) << error;

    const auto announcement = announcementFrom ("10.0.0.5", 120);
    // Eight datagrams are start's pair plus three repeats.
    ASSERT_TRUE (network.waitForSent ([] (const std::vector<Datagram>& sent) { return sent.size() >= 8; }));

    const auto sent = describe (network.getSent());

    for (size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        // Even indices are the host-address message, odd ones the service-type message, each at
        // TTL 120.
        EXPECT_EQ (sent[i], announcement[i % 2]);
    }
}

TEST (BridgeMdnsPublisherCandidates, PrivateAndLinkLocalAddressesWithoutVirtualMachineNetworksElseTheFallback)
{
    struct Case
    {
        const char* label;
        juce::StringArray machine;
        const char* fallback; // nullptr: no fallback function
        juce::StringArray expected;
    };

    // The cases show host-only networks under 192.168.56 and 192.168.99 left out, results sorted
    // by numeric value and deduplicated, and the fallback used only when no machine address
    // qualifies, then kept unless it is loopback, IPv6 or empty.
    const Case cases[] = {
        { "host-only network left out, natural order", { "192.168.1.20", "192.168.56.1", "172.40.0.2" }, nullptr, { "172.40.0.2", "192.168.1.20" } },
        { "every private range and link-local", { "169.254.10.10", "10.1.2.3", "172.16.0.1", "192.168.0.2" }, nullptr,
          { "10.1.2.3", "169.254.10.10", "172.16.0.1", "192.168.0.2" } },
        { "numbers compared as numbers", { "10.0.0.100", "10.0.0.9", "10.0.0.10" }, nullptr, { "10.0.0.9", "10.0.0.10", "10.0.0.100" } },
        { "duplicates once", { "10.0.0.5", "10.0.0.5" }, nullptr, { "10.0.0.5" } },
        { "second virtual-machine network left out", { "192.168.99.100", "192.168.1.5" }, nullptr, { "192.168.1.5" } },
        { "fallback not asked while an address qualifies", { "10.0.0.5" }, "192.168.1.1", { "10.0.0.5" } },
        { "public address only: the fallback", { "127.0.0.1", "0.0.0.0", "203.0.113.9" }, "203.0.113.9", { "203.0.113.9" } },
        { "virtual-machine network only: the fallback", { "192.168.56.1" }, "192.168.56.1", { "192.168.56.1" } },
        { "loopback fallback refused", {}, "127.0.0.1", {} },
        { "IPv6 fallback refused", {}, "fe80::1", {} },
        { "empty fallback refused", {}, "", {} },
        { "no fallback", { "8.8.8.8" }, nullptr, {} },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.label);
        // An empty std::function means no fallback.
        std::function<juce::String()> fallback;

        if (testCase.fallback != nullptr)
            fallback = [&testCase] { return juce::String (testCase.fallback); };

        EXPECT_EQ (BridgeMdnsPublisher::getCandidateAddresses (testCase.machine, fallback), testCase.expected);
    }
}

TEST (BridgeMdnsPublisherCandidates, SubnetTestUsesTheInterfaceNetmask)
{
    struct Case
    {
        const char* peer;
        const char* netmask;
        bool inside;
    };

    const Case cases[] = {
        { "192.168.1.77", "255.255.255.0", true },
        { "192.168.2.77", "255.255.255.0", false },
        { "192.168.2.77", "255.255.0.0", true },
        { "192.168.1.20", "255.255.255.255", true },
        { "192.168.1.21", "255.255.255.255", false },
        { "192.168.1.77", "", false },
        { "not an address", "255.255.255.0", false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.peer) + " / " + testCase.netmask);
        EXPECT_EQ (BridgeMdnsPublisher::isInSubnet (testCase.peer, "192.168.1.20", testCase.netmask), testCase.inside);
    }
}
