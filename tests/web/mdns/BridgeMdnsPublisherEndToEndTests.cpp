// The responder on real sockets: it runs in one test host, joined to two others by links of
// their own, and is queried from those by independent implementations and by raw sockets.

#include "support/DnsTestMessages.h"
#include "support/TestNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using corvanta::test::BackgroundProcess;
using corvanta::test::DnsReply;
using corvanta::test::makeQuery;
using corvanta::test::TestNetwork;

namespace
{
/** One message heard on a link, with each record summed up as a line of text. */
struct Heard
{
    // source is the sender's dotted address filled in by receive; records holds one describeRecord
    // line per record in the message.
    juce::String source;
    juce::StringArray records;
};

juce::String describeRecord (const corvanta::test::DnsRecord& record)
{
    juce::String data;

    // Only a 4-byte type-1 record is printed as an address. Every other record is shown by its
    // data length, so PTR, SRV and TXT lines compare by size, not content.
    if (record.type == 1 && record.data.size() == 4)
        data = juce::String (record.data[0]) + "." + juce::String (record.data[1]) + "." + juce::String (record.data[2]) + "." + juce::String (record.data[3]);
    else
        data = juce::String (record.data.size()) + " bytes";

    const char* type = record.type == 1 ? "A" : record.type == 12 ? "PTR" : record.type == 16 ? "TXT" : record.type == 33 ? "SRV" : "?";
    return juce::String (type) + " " + record.owner + " " + data + " class " + juce::String::toHexString (record.recordClass) + " ttl " + juce::String (record.ttl);
}

class UdpSocket
{
public:
    ~UdpSocket()
    {
        if (handle >= 0)
            ::close (handle);
    }

    /** Opens a socket inside a host, bound to address:port; with an interface name it joins
        the multicast DNS group there.
    */
    bool open (const juce::String& host, const juce::String& address, int port, const juce::String& groupInterface = {})
    {
        // The lambda runs through callInside for the given host, and its result, a descriptor or
        // -1, becomes handle.
        handle = TestNetwork::callInside (host, [&]
                                          {
                                              const int socketHandle = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                                              const int on = 1;
                                              sockaddr_in local {};
                                              local.sin_family = AF_INET;
                                              local.sin_port = htons ((uint16_t) port);
                                              ::inet_pton (AF_INET, address.toRawUTF8(), &local.sin_addr);

                                              // Each step runs only if the one before succeeded.
                                              // On any failure the descriptor is closed below and
                                              // -1 returned, so handle never holds a half-set-up
                                              // socket.
                                              bool ok = socketHandle >= 0
                                                        && ::setsockopt (socketHandle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on)) == 0
                                                        && ::bind (socketHandle, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0;

                                              if (ok && groupInterface.isNotEmpty())
                                              {
                                                  ip_mreqn membership {};
                                                  ::inet_pton (AF_INET, "224.0.0.251", &membership.imr_multiaddr);
                                                  membership.imr_ifindex = (int) ::if_nametoindex (groupInterface.toRawUTF8());
                                                  ok = ::setsockopt (socketHandle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof (membership)) == 0;
                                              }

                                              if (! ok && socketHandle >= 0)
                                                  ::close (socketHandle);

                                              return ok ? socketHandle : -1;
                                          });
        return handle >= 0;
    }

    /** Sends multicast out of the interface that has this address (there is no route for the group). */
    bool sendMulticastFrom (const juce::String& interfaceAddress)
    {
        // IP_MULTICAST_IF takes the local address as an in_addr; text that is not an IPv4 address
        // makes this return false without touching the socket.
        in_addr outgoing {};
        return ::inet_pton (AF_INET, interfaceAddress.toRawUTF8(), &outgoing) == 1
            && ::setsockopt (handle, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof (outgoing)) == 0;
    }

    bool sendTo (const juce::String& address, int port, const void* data, size_t size)
    {
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_port = htons ((uint16_t) port);
        ::inet_pton (AF_INET, address.toRawUTF8(), &target.sin_addr);
        // Succeeds only when the whole datagram was handed over.
        return ::sendto (handle, data, size, 0, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) == (ssize_t) size;
    }

    /** Reads one datagram, waiting up to timeoutMs; empty when none came. */
    juce::MemoryBlock receive (int timeoutMs, juce::String* sender = nullptr, int* senderPort = nullptr)
    {
        pollfd waiting { handle, POLLIN, 0 };

        // A timeout of 0 returns at once, which drain relies on; a timeout or a poll error gives
        // an empty block.
        if (::poll (&waiting, 1, timeoutMs) <= 0)
            return {};

        // A datagram longer than this buffer is cut to 9000 bytes by recvfrom.
        char buffer[9000];
        sockaddr_in from {};
        socklen_t fromSize = sizeof (from);
        const auto size = ::recvfrom (handle, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&from), &fromSize);

        if (size <= 0)
            return {};

        if (sender != nullptr)
        {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop (AF_INET, &from.sin_addr, text, sizeof (text));
            *sender = text;
        }

        if (senderPort != nullptr)
            *senderPort = ntohs (from.sin_port);

        return { buffer, (size_t) size };
    }

    /** Reads messages until one holds every wanted record line, or the time is up. */
    std::vector<Heard> listenFor (const juce::StringArray& wanted, int timeoutMs)
    {
        std::vector<Heard> heard;
        // One deadline covers the whole call: each receive waits only the time left, so the total
        // stays within timeoutMs.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (auto now = juce::Time::getMillisecondCounter(); now < end; now = juce::Time::getMillisecondCounter())
        {
            juce::String sender;
            const auto message = receive ((int) (end - now), &sender);
            const auto reply = DnsReply::parse (message);

            // Timeouts and datagrams that do not parse as DNS replies are skipped and not
            // recorded.
            if (message.isEmpty() || ! reply.ok)
                continue;

            Heard entry { sender, {} };

            for (const auto& record : reply.records)
                entry.records.add (describeRecord (record));

            heard.push_back (entry);

            // The wanted lines may be spread over several messages, because remaining checks them
            // against everything heard so far; listening stops at the first message that completes
            // the set.
            if (remaining (wanted, heard).isEmpty())
                break;
        }

        return heard;
    }

    /** The wanted record lines that none of the heard messages held. */
    static juce::StringArray remaining (const juce::StringArray& wanted, const std::vector<Heard>& heard)
    {
        juce::StringArray missing;

        for (const auto& line : wanted)
        {
            bool found = false;

            // A line counts as found if any one heard message holds it.
            for (const auto& entry : heard)
                found = found || entry.records.contains (line);

            if (! found)
                missing.add (line);
        }

        return missing;
    }

    void drain()
    {
        // Reads with no wait until nothing is queued, throwing away whatever earlier traffic left
        // behind.
        while (! receive (0).isEmpty())
        {
        }
    }

private:
    int handle = -1;
};

// Collapses runs of spaces and tabs to one space and drops blank lines, so dig's column-aligned
// output can match the single-spaced expected text.
juce::String squeezeSpaces (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    lines.removeEmptyStrings();

    for (auto& line : lines)
    {
        juce::StringArray words;
        words.addTokens (line, " \t", "");
        words.removeEmptyStrings();
        line = words.joinIntoString (" ");
    }

    return lines.joinIntoString ("\n");
}

juce::StringArray announcementOf (const juce::String& address, int ttl)
{
    const auto suffix = " ttl " + juce::String (ttl);
    // These are the four lines one announcement must produce at this address, and ttl 0 gives the
    // goodbye form. The A, SRV and TXT lines carry class 8001, the IN class with the top bit set
    // as multicast DNS uses it for cache flushing. The shared PTR keeps plain class 1.
    return { "A corvanta.local " + address + " class 8001" + suffix,
             "PTR _corvanta._tcp.local 31 bytes class 1" + suffix,
             "SRV Corvanta._corvanta._tcp.local 22 bytes class 8001" + suffix,
             "TXT Corvanta._corvanta._tcp.local 1 bytes class 8001" + suffix };
}

// Milliseconds allowed for the retry loops in arrives and answersOn, and for the reply the subnet
// test waits on.
constexpr int patience = 10000;
// A spare port used only to prove that each link carries datagrams both ways before the responder
// starts.
constexpr int linkCheckPort = 9997;

class BridgeMdnsPublisherEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A non-empty problem means hosts cannot be built here, and the test stops with that text.
        ASSERT_TRUE (network.getProblem().isEmpty()) << network.getProblem();

        responder = network.addHost ("responder");
        querier = network.addHost ("querier");
        other = network.addHost ("other");
        // The responder is the only host on both links, each its own /24. connect returns the two
        // interface names: index 0 is the responder's end and index 1 the far end, used later by
        // ipIn and the group joins.
        firstLink = network.connect (responder, "10.77.1.1/24", querier, "10.77.1.2/24");
        secondLink = network.connect (responder, "192.168.77.1/24", other, "192.168.77.2/24");

        ASSERT_EQ (firstLink.size(), 2) << network.getProblem();
        ASSERT_EQ (secondLink.size(), 2) << network.getProblem();
    }

    /** The responder's end and the far end of each link, as the tests use them. */
    struct LinkEnds
    {
        juce::String farHost, farAddress, responderAddress;
    };

    std::vector<LinkEnds> links() const
    {
        // These addresses must match the ones given to connect in SetUp.
        return { { querier, "10.77.1.2", "10.77.1.1" }, { other, "192.168.77.2", "192.168.77.1" } };
    }

    /** Sends a datagram again every 100 ms until the other end has it. */
    static bool arrives (UdpSocket& from, UdpSocket& to, const juce::String& toAddress, int toPort)
    {
        // The datagram is resent every 100 ms, since the first ones may be dropped while a link
        // settles.
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) patience;

        while (juce::Time::getMillisecondCounter() < end)
            if (from.sendTo (toAddress, toPort, "link", 4) && to.receive (100).getSize() == 4)
                return true;

        return false;
    }

    /** Asks over one link, again every 200 ms, until the responder answers there. */
    static bool answersOn (UdpSocket& asker, const juce::String& responderAddress)
    {
        // A question for the type-1 (A) record of the host name.
        const auto query = makeQuery (0x4c4b, { { "corvanta.local", 1 } });
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) patience;

        // Sent by unicast to port 5353 from an ordinary port, so the answer comes back to this
        // socket; asks again every 200 ms until one parses or patience runs out.
        while (juce::Time::getMillisecondCounter() < end)
            if (asker.sendTo (responderAddress, 5353, query.bytes().data(), query.size()) && DnsReply::parse (asker.receive (200)).ok)
                return true;

        return false;
    }

    void startResponder()
    {
        // A link reports itself running a moment before its queue takes packets, and the
        // announcement on start would be lost on a link that does not carry yet.
        for (const auto& link : links())
        {
            SCOPED_TRACE (link.responderAddress);
            UdpSocket responderEnd, farEnd;
            // Both ends bind linkCheckPort. The sockets close at the end of each pass, so the port
            // is free for the next link.
            ASSERT_TRUE (responderEnd.open (responder, link.responderAddress, linkCheckPort));
            ASSERT_TRUE (farEnd.open (link.farHost, link.farAddress, linkCheckPort));
            ASSERT_TRUE (arrives (responderEnd, farEnd, link.farAddress, linkCheckPort));
            ASSERT_TRUE (arrives (farEnd, responderEnd, link.responderAddress, linkCheckPort));
        }

        // ip netns exec runs the responder host program inside the responder's host.
        ASSERT_TRUE (hostProcess.start ({ "ip", "netns", "exec", responder, CORVANTA_MDNS_RESPONDER_HOST }));
        // The started line must list both responder addresses, comma-separated; any other text
        // fails setup.
        ASSERT_EQ (hostProcess.waitForLine ("started", 20000), "started 10.77.1.1,192.168.77.1");

        // The line tells which addresses the responder took; an answer on each link tells
        // that it listens there. The answers go to the asking socket alone, which no test hears.
        for (const auto& link : links())
        {
            SCOPED_TRACE (link.responderAddress);
            UdpSocket asker;
            // Port 0 lets the system choose the port, and the unicast answer comes back to it.
            ASSERT_TRUE (asker.open (link.farHost, link.farAddress, 0));
            ASSERT_TRUE (answersOn (asker, link.responderAddress));
        }
    }

    // The exit code is handed back only when the caller passes somewhere to put it.
    juce::String runIn (const juce::String& host, const juce::StringArray& command, int* exitCode = nullptr)
    {
        juce::String output;
        const auto code = network.run (host, command, output);

        if (exitCode != nullptr)
            *exitCode = code;

        return output;
    }

    void ipIn (const juce::String& host, const juce::StringArray& arguments)
    {
        // ip -n runs the ip command against the named host from outside it. A nonzero exit fails
        // the test with the command line and its output.
        juce::StringArray command { "ip", "-n", host };
        command.addArray (arguments);
        juce::String output;
        ASSERT_EQ (TestNetwork::runHere (command, output), 0) << command.joinIntoString (" ") << ": " << output;
    }

    TestNetwork network;
    juce::String responder, querier, other;
    juce::StringArray firstLink, secondLink;
    BackgroundProcess hostProcess;
};
} // namespace

TEST_F (BridgeMdnsPublisherEndToEnd, IndependentBrowserResolvesTheServiceToTheAddressOfItsLink)
{
    ASSERT_NO_FATAL_FAILURE (startResponder());

    const auto script = juce::File (CORVANTA_SOURCE_DIR).getChildFile ("tests/support/zeroconf-resolve.py").getFullPathName();

    struct Case
    {
        juce::String host;
        const char* address;
    };

    const Case cases[] = { { querier, "10.77.1.1" }, { other, "192.168.77.1" } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.address);
        int exitCode = -1;
        // The resolve script runs on the far host and its JSON output is checked below. Each far
        // host must see only the responder address on its own link, even though the responder
        // holds both.
        const auto output = runIn (testCase.host, { "/usr/bin/python3", script, "_corvanta._tcp.local.", "15" }, &exitCode);
        ASSERT_EQ (exitCode, 0) << output;

        const auto result = juce::JSON::parse (output);
        // The names list is compared through its JSON text against a parsed one-element array.
        EXPECT_EQ (result["names"].toString(), juce::JSON::parse ("[\"Corvanta._corvanta._tcp.local.\"]").toString()) << output;
        EXPECT_EQ (result["server"].toString(), "corvanta.local.") << output;
        EXPECT_EQ ((int) result["port"], 47111) << output;
        ASSERT_TRUE (result["addresses"].isArray()) << output;
        EXPECT_EQ (result["addresses"].size(), 1) << output;
        EXPECT_EQ (result["addresses"][0].toString(), testCase.address) << output;
    }
}

TEST_F (BridgeMdnsPublisherEndToEnd, LegacyQuerierGetsAnswersFromTheAddressItAsked)
{
    ASSERT_NO_FATAL_FAILURE (startResponder());

    struct Case
    {
        juce::String host;
        const char* server;
        const char* name;
        const char* type;
        const char* expected;
    };

    // Each answer carries ttl 10 and plain IN class, and its A record follows the link asked over.
    // An SRV question brings the TXT and A as additional records, and a PTR question brings the
    // SRV, TXT and A. Service enumeration lists only the service type.
    const Case cases[] = {
        { querier, "@10.77.1.1", "corvanta.local", "A", "corvanta.local. 10 IN A 10.77.1.1" },
        { other, "@192.168.77.1", "corvanta.local", "A", "corvanta.local. 10 IN A 192.168.77.1" },
        { querier, "@10.77.1.1", "Corvanta._corvanta._tcp.local", "SRV",
          "Corvanta._corvanta._tcp.local. 10 IN SRV 0 0 47111 corvanta.local.\n"
          "Corvanta._corvanta._tcp.local. 10 IN TXT \"\"\n"
          "corvanta.local. 10 IN A 10.77.1.1" },
        { querier, "@10.77.1.1", "_corvanta._tcp.local", "PTR",
          "_corvanta._tcp.local. 10 IN PTR Corvanta._corvanta._tcp.local.\n"
          "Corvanta._corvanta._tcp.local. 10 IN SRV 0 0 47111 corvanta.local.\n"
          "Corvanta._corvanta._tcp.local. 10 IN TXT \"\"\n"
          "corvanta.local. 10 IN A 10.77.1.1" },
        { other, "@192.168.77.1", "_services._dns-sd._udp.local", "PTR", "_services._dns-sd._udp.local. 10 IN PTR _corvanta._tcp.local." },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.name) + " " + testCase.type + " " + testCase.server);
        // +noall +answer +additional keeps only those sections of dig's output; +time=2 and
        // +tries=3 limit how long it waits.
        const auto output = runIn (testCase.host, { "dig", "-p", "5353", testCase.server, testCase.name, testCase.type,
                                                    "+noall", "+answer", "+additional", "+time=2", "+tries=3" });
        EXPECT_EQ (squeezeSpaces (output), testCase.expected);
    }
}

TEST_F (BridgeMdnsPublisherEndToEnd, LegacyQuerierOutsideTheSubnetGetsNoAnswer)
{
    // The querier also holds 10.99.0.2, and the responder can route back to it.
    ipIn (querier, { "addr", "add", "10.99.0.2/32", "dev", firstLink[1] });
    ipIn (responder, { "route", "add", "10.99.0.2/32", "dev", firstLink[0] });
    ASSERT_NO_FATAL_FAILURE (startResponder());

    // The echo socket on 9999 proves the outside path with plain datagrams before any DNS traffic.
    UdpSocket outsider, echo;
    ASSERT_TRUE (outsider.open (querier, "10.99.0.2", 0));
    ASSERT_TRUE (echo.open (responder, "10.77.1.1", 9999));

    // The path works both ways: a datagram from the outside address reaches the responder's
    // host and an answer finds its way back.
    ASSERT_TRUE (outsider.sendTo ("10.77.1.1", 9999, "ping", 4));
    juce::String sender;
    int senderPort = 0;
    ASSERT_EQ (echo.receive (5000, &sender, &senderPort).getSize(), 4u);
    ASSERT_EQ (sender, "10.99.0.2");
    ASSERT_TRUE (echo.sendTo (sender, senderPort, "pong", 4));
    ASSERT_EQ (outsider.receive (5000).getSize(), 4u);

    // The same question from inside the subnet, asked after it over the same link, is
    // answered; the responder reads its questions in order and an answer to the outsider
    // would have come back first over that link, so by then it would be there.
    const auto query = makeQuery (0x5151, { { "corvanta.local", 1 } });
    const auto insiderQuery = makeQuery (0x5152, { { "corvanta.local", 1 } });
    UdpSocket insider;
    ASSERT_TRUE (insider.open (querier, "10.77.1.2", 0));
    // The outsider's question goes first and the insider's second. Once the insider has its
    // answer, the outsider's question has been read, and a zero-wait receive must find nothing.
    ASSERT_TRUE (outsider.sendTo ("10.77.1.1", 5353, query.bytes().data(), query.size()));
    ASSERT_TRUE (insider.sendTo ("10.77.1.1", 5353, insiderQuery.bytes().data(), insiderQuery.size()));

    const auto reply = DnsReply::parse (insider.receive (patience));
    ASSERT_TRUE (reply.ok);
    EXPECT_EQ (reply.id, 0x5152);
    EXPECT_TRUE (outsider.receive (0).isEmpty());
}

TEST_F (BridgeMdnsPublisherEndToEnd, AQuerySentAfterAThousandUnrelatedDatagramsIsAnsweredWithinASecond)
{
    ASSERT_NO_FATAL_FAILURE (startResponder());

    UdpSocket device;
    ASSERT_TRUE (device.open (querier, "10.77.1.2", 0));
    // Multicast is sent out of the first link's interface, since there is no route for the group.
    ASSERT_TRUE (device.sendMulticastFrom ("10.77.1.2"));

    // Questions for other names on the group, as every other device on the link sends them,
    // 5000 a second: far more than a real link carries, yet paced, so that what is tested is
    // the responder reading on rather than the kernel's buffer, which no reader at all could
    // keep up with when one sender fills it as fast as the kernel takes datagrams.
    const auto unrelated = makeQuery (0, { { "printer.local", 1 } });

    // Bursts of 25 with 5 ms sleeps: 40 bursts times 5 ms is at least 200 ms for 1000 datagrams,
    // about 5000 a second.
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_TRUE (device.sendTo ("224.0.0.251", 5353, unrelated.bytes().data(), unrelated.size()));

        if (i % 25 == 24)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    const auto query = makeQuery (0x7777, { { "corvanta.local", 1 } });
    ASSERT_TRUE (device.sendTo ("224.0.0.251", 5353, query.bytes().data(), query.size()));

    // The device socket is not in the group and is bound to a chosen port, so only the unicast
    // answer reaches it. It must carry id 0x7777 and one A record with class 1 and ttl 10, unlike
    // the announcement form with 8001 and 120.
    const auto reply = DnsReply::parse (device.receive (1000));
    ASSERT_TRUE (reply.ok);
    EXPECT_EQ (reply.id, 0x7777);
    ASSERT_EQ (reply.records.size(), 1u);
    EXPECT_EQ (describeRecord (reply.records[0]), "A corvanta.local 10.77.1.1 class 1 ttl 10");
}

TEST_F (BridgeMdnsPublisherEndToEnd, AnnouncesOnStartOnEachLinkAndSaysGoodbyeOnStop)
{
    UdpSocket firstListener, secondListener;
    ASSERT_TRUE (firstListener.open (querier, "0.0.0.0", 5353, firstLink[1]));
    ASSERT_TRUE (secondListener.open (other, "0.0.0.0", 5353, secondLink[1]));

    ASSERT_NO_FATAL_FAILURE (startResponder());

    const auto firstAnnouncement = firstListener.listenFor (announcementOf ("10.77.1.1", 120), 10000);
    EXPECT_TRUE (UdpSocket::remaining (announcementOf ("10.77.1.1", 120), firstAnnouncement).isEmpty());
    const auto secondAnnouncement = secondListener.listenFor (announcementOf ("192.168.77.1", 120), 10000);
    EXPECT_TRUE (UdpSocket::remaining (announcementOf ("192.168.77.1", 120), secondAnnouncement).isEmpty());

    // A clean stop must return exit code 0 and print "stopped" before the goodbyes are checked;
    // only the first link is listened to for them.
    EXPECT_EQ (hostProcess.terminate (10000), 0);
    EXPECT_EQ (hostProcess.waitForLine ("stopped", 1000), "stopped");

    const auto goodbye = firstListener.listenFor (announcementOf ("10.77.1.1", 0), 10000);
    EXPECT_TRUE (UdpSocket::remaining (announcementOf ("10.77.1.1", 0), goodbye).isEmpty());

    // Each link hears only its own address.
    for (const auto* heard : { &firstAnnouncement, &goodbye })
        for (const auto& entry : *heard)
            for (const auto& record : entry.records)
                EXPECT_FALSE (record.contains ("192.168.77.1")) << record;
}

TEST_F (BridgeMdnsPublisherEndToEnd, AddressChangeSaysGoodbyeToTheOldAddressAndAnnouncesTheNewOne)
{
    UdpSocket listener;
    ASSERT_TRUE (listener.open (querier, "0.0.0.0", 5353, firstLink[1]));
    ASSERT_NO_FATAL_FAILURE (startResponder());

    // Adding a second address on the first link must make the responder report all three addresses
    // in its next "addresses" line.
    ipIn (responder, { "addr", "add", "10.78.1.9/24", "dev", firstLink[0] });
    EXPECT_EQ (hostProcess.waitForLine ("addresses", 10000), "addresses 10.77.1.1,10.78.1.9,192.168.77.1");

    // The added address is announced first; what follows the removal is what this test checks.
    const auto added = listener.listenFor (announcementOf ("10.78.1.9", 120), 10000);
    ASSERT_TRUE (UdpSocket::remaining (announcementOf ("10.78.1.9", 120), added).isEmpty());
    // Removes leftover copies of the first announcement so that only traffic after the removal
    // counts.
    listener.drain();
    ipIn (responder, { "addr", "del", "10.77.1.1/24", "dev", firstLink[0] });
    EXPECT_EQ (hostProcess.waitForLine ("addresses", 10000), "addresses 10.78.1.9,192.168.77.1");

    // After the removal, the old address must get a ttl 0 goodbye and the remaining address on
    // this link must be announced at ttl 120.
    const juce::StringArray wanted { "A corvanta.local 10.77.1.1 class 8001 ttl 0", "A corvanta.local 10.78.1.9 class 8001 ttl 120" };
    const auto heard = listener.listenFor (wanted, 10000);
    EXPECT_TRUE (UdpSocket::remaining (wanted, heard).isEmpty()) << UdpSocket::remaining (wanted, heard).joinIntoString ("; ");
}

TEST_F (BridgeMdnsPublisherEndToEnd, TheRunningProgramIsFoundByItsServiceAndAnswersAtTheAddress)
{
    // With the variable unset the path is empty, and existsAsFile fails the test with the message.
    const auto program = juce::File (std::getenv ("CORVANTA_PROGRAM") != nullptr ? std::getenv ("CORVANTA_PROGRAM") : "");
    ASSERT_TRUE (program.existsAsFile()) << "CORVANTA_PROGRAM is not set";

    // createTempFile gives an unused path, made here into a directory that serves as the program's
    // HOME.
    const auto home = juce::File::createTempFile ("program-home");
    ASSERT_TRUE (home.createDirectory().wasOk());

    BackgroundProcess running;
    // env sets HOME only for the program, which runs inside the responder host like the responder
    // host program.
    ASSERT_TRUE (running.start ({ "ip", "netns", "exec", responder, "env", "HOME=" + home.getFullPathName(), program.getFullPathName() }));

    const auto script = juce::File (CORVANTA_SOURCE_DIR).getChildFile ("tests/support/zeroconf-resolve.py").getFullPathName();
    int exitCode = -1;
    const auto output = runIn (querier, { "/usr/bin/python3", script, "_corvanta._tcp.local.", "20" }, &exitCode);
    ASSERT_EQ (exitCode, 0) << output;

    const auto result = juce::JSON::parse (output);
    EXPECT_EQ (result["server"].toString(), "corvanta.local.") << output;
    EXPECT_EQ ((int) result["port"], 47111) << output;
    ASSERT_EQ (result["addresses"].size(), 1) << output;
    EXPECT_EQ (result["addresses"][0].toString(), "10.77.1.1") << output;

    // The address it announces is the one its control page answers at.
    const auto page = runIn (querier, { "/usr/bin/python3", "-c",
                                        "import urllib.request; r = urllib.request.urlopen('http://10.77.1.1:47111/api/connection-state', timeout=10); print(r.status)" },
                             &exitCode);
    EXPECT_EQ (exitCode, 0) << page;
    EXPECT_EQ (page.trim(), "200");

    EXPECT_EQ (running.terminate (20000), 0);
    // Reached only when every ASSERT above has passed.
    home.deleteRecursively();
}
