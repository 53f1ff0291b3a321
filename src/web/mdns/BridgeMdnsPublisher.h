#pragma once

#include "platform/MulticastInterfaceSocket.h"
#include "DnsQuery.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvanta::web
{
/** Answers multicast DNS for the program's host name under ".local" and publishes its
    control page as one DNS-SD service, on every private IPv4 address of the machine.

    start and stop run on the message thread; everything else, the onAddressesChanged call
    included, happens on the responder's own thread.
*/
class BridgeMdnsPublisher : private juce::Thread
{
public:
    /** Where the responder finds its addresses and how it reaches the network. An empty
        function stands for the real one, except chooseFallbackAddress, which has none.
    */
    struct Configuration
    {
        /** The machine's IPv4 addresses as dotted text, in the system's order; by default
            those of the adapters that are up (loopback and tunnels left out).
        */
        std::function<juce::StringArray()> listMachineAddresses;

        /** The control page's chosen address, used only when no address of the machine
            qualifies. The owner passes the real choice; left empty, there is no fallback.
        */
        std::function<juce::String()> chooseFallbackAddress;

        /** Opens the sockets of one interface address. */
        platform::MulticastInterfaceSocket::Opener openSocket;

        /** Waits until a datagram is waiting on any of the open sockets, or the time is up. */
        platform::MulticastInterfaceSocket::Waiter waitForDatagram;

        int multicastPort = 5353;
        juce::String groupAddress = "224.0.0.251";
        int addressCheckIntervalMs = 1000;
        int announcementIntervalMs = 30000;
    };

    BridgeMdnsPublisher();
    explicit BridgeMdnsPublisher (Configuration configuration);
    ~BridgeMdnsPublisher() override;

    /** Stops a running responder, then opens a socket on every candidate address, announces
        the records and starts answering. Returns false with a sentence in error when no
        socket could be opened; then nothing runs.
    */
    bool start (juce::String& error);

    /** Ends the responder's thread and closes the sockets after a goodbye announcement. */
    void stop();

    bool isRunning() const;

    /** Called on the responder's thread after the records were published again on changed
        addresses, with the new addresses joined by ",". Set it before start.
    */
    std::function<void (const juce::String& addresses)> onAddressesChanged;

    static juce::String getHostName();      // "corvanta.local"
    static juce::String getServiceType();   // "_corvanta._tcp.local"
    static juce::String getInstanceName();  // "Corvanta._corvanta._tcp.local"
    static constexpr int servicePort = 47111;

    /** The addresses to publish on: the machine's private and link-local IPv4 addresses
        without the usual virtual-machine host networks, else the fallback, in natural order.
    */
    static juce::StringArray getCandidateAddresses (const juce::StringArray& machineAddresses,
                                                    const std::function<juce::String()>& chooseFallbackAddress);

    /** Reads what a received message asks for. Replies from other responders, malformed
        messages and messages that ask for none of the published names give noMatch.
    */
    static DnsQuery parseQuery (const void* data, size_t size, int senderPort, int multicastPort = 5353);

    /** Writes the reply to a query (or, for a DnsQuery with only its kind set, the
        unsolicited announcement) with the records of its kind, carrying interfaceAddress in the A record.
        Returns false, leaving message empty, when the reply cannot be built.
    */
    static bool buildResponse (const DnsQuery& query, const juce::String& interfaceAddress, juce::uint32 ttlSeconds, juce::MemoryBlock& message);

    /** Whether a peer lies in the subnet of an interface address. */
    static bool isInSubnet (const juce::String& peerAddress, const juce::String& interfaceAddress, const juce::String& netmask);

private:
    void run() override;

    juce::StringArray computeCandidates() const;
    bool openSockets (const juce::StringArray& addresses, juce::String& error);
    void closeSockets();
    void announce (juce::uint32 ttlSeconds);
    void announceOn (platform::MulticastInterfaceSocket&, juce::uint32 ttlSeconds);
    void send (platform::MulticastInterfaceSocket& socket, DnsQueryKind kind, juce::uint32 ttlSeconds);
    void answer (platform::MulticastInterfaceSocket& socket, const juce::uint8* data, int size, const juce::String& senderAddress, int senderPort);
    bool answerWaitingQueries (juce::uint8* buffer);
    void waitForQueries();
    void checkAddresses();
    void openMissingSockets();

    Configuration configuration;
    std::vector<std::unique_ptr<platform::MulticastInterfaceSocket>> sockets;
    juce::StringArray candidates;
    juce::uint32 lastAddressCheck = 0, lastAnnouncement = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeMdnsPublisher)
};
} // namespace corvanta::web
