#include "platform/MulticastInterfaceSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanta::platform
{
namespace
{
/*  A UDP socket bound to a unicast address never sees multicast here, and one bound to the
    wildcard address sees every interface's traffic. So each interface address gets two:
    one bound to the address itself, which receives the unicast queries sent to it (legacy
    queriers such as dig) and sends the unicast replies from the address they were sent to,
    and one bound to the group, which receives only the group traffic that arrives on this
    interface (membership on its index alone, IP_MULTICAST_ALL off) and sends the multicast
    answers out of it. The group socket leaves the source address to the system, so that a
    goodbye can still leave after the address itself has been taken off the interface.
*/
struct InterfaceDetails
{
    juce::String netmask;
    unsigned int index = 0;
};

bool parseAddress (const juce::String& text, in_addr& address)
{
    return inet_pton (AF_INET, text.toRawUTF8(), &address) == 1;
}

juce::String dottedText (const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};

    if (inet_ntop (AF_INET, &address, text, sizeof (text)) == nullptr)
        return {};

    return text;
}

bool findInterface (const in_addr& address, InterfaceDetails& details)
{
    ifaddrs* list = nullptr;

    if (getifaddrs (&list) != 0)
        return false;

    bool found = false;

    for (auto* entry = list; entry != nullptr && ! found; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;

        if (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr != address.s_addr)
            continue;

        details.index = if_nametoindex (entry->ifa_name);

        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET)
            details.netmask = dottedText (reinterpret_cast<const sockaddr_in*> (entry->ifa_netmask)->sin_addr);

        found = details.index != 0;
    }

    freeifaddrs (list);
    return found;
}

bool setIntegerOption (int handle, int level, int option, int value)
{
    return setsockopt (handle, level, option, &value, sizeof (value)) == 0;
}

sockaddr_in endpoint (const in_addr& address, int port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr = address;
    result.sin_port = htons ((uint16_t) port);
    return result;
}

bool receiveOnlyJoinedGroups (int handle)
{
   #ifdef IP_MULTICAST_ALL
    // Otherwise Linux hands this socket the group's traffic from every interface any socket joined on.
    return setIntegerOption (handle, IPPROTO_IP, IP_MULTICAST_ALL, 0);
   #else
    return handle >= 0;
   #endif
}

int openBoundSocket (const in_addr& address, int port)
{
    const int handle = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);

    if (handle < 0)
        return -1;

    const auto local = endpoint (address, port);

    if (! setIntegerOption (handle, SOL_SOCKET, SO_REUSEADDR, 1)
        || ! setIntegerOption (handle, SOL_SOCKET, SO_BROADCAST, 1)
        || ::bind (handle, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) != 0)
    {
        ::close (handle);
        return -1;
    }

    return handle;
}

class PosixMulticastInterfaceSocket final : public MulticastInterfaceSocket
{
public:
    PosixMulticastInterfaceSocket (juce::String addressText, juce::String netmaskText, int unicast, int group)
        : address (std::move (addressText)), netmask (std::move (netmaskText)), unicastHandle (unicast), groupHandle (group)
    {
    }

    ~PosixMulticastInterfaceSocket() override
    {
        ::close (unicastHandle);
        ::close (groupHandle);
    }

    juce::String getAddress() const override { return address; }
    juce::String getNetmask() const override { return netmask; }

    int read (void* buffer, int maximumSize, juce::String& senderAddress, int& senderPort) override
    {
        // Take turns, so that a flood on one of the two cannot starve the other.
        groupFirst = ! groupFirst;
        const int order[] = { groupFirst ? groupHandle : unicastHandle, groupFirst ? unicastHandle : groupHandle };

        for (const int handle : order)
        {
            sockaddr_in sender {};
            socklen_t senderSize = sizeof (sender);
            const auto received = ::recvfrom (handle, buffer, (size_t) juce::jmax (0, maximumSize), MSG_DONTWAIT,
                                              reinterpret_cast<sockaddr*> (&sender), &senderSize);

            if (received >= 0)
            {
                senderAddress = dottedText (sender.sin_addr);
                senderPort = ntohs (sender.sin_port);
                return (int) received;
            }

            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
        }

        return 0;
    }

    bool write (const juce::String& destination, int port, const void* data, int size) override
    {
        in_addr destinationAddress {};

        if (size < 0 || ! parseAddress (destination, destinationAddress))
            return false;

        const auto target = endpoint (destinationAddress, port);
        const int handle = IN_MULTICAST (ntohl (destinationAddress.s_addr)) ? groupHandle : unicastHandle;

        return ::sendto (handle, data, (size_t) size, MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*> (&target), sizeof (target))
               == (ssize_t) size;
    }

    void addWaitEntries (std::vector<pollfd>& entries) const
    {
        entries.push_back ({ unicastHandle, POLLIN, 0 });
        entries.push_back ({ groupHandle, POLLIN, 0 });
    }

private:
    const juce::String address, netmask;
    const int unicastHandle, groupHandle;
    bool groupFirst = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PosixMulticastInterfaceSocket)
};
} // namespace

std::unique_ptr<MulticastInterfaceSocket> MulticastInterfaceSocket::open (const juce::String& interfaceAddress,
                                                                          int port,
                                                                          const juce::String& groupAddress,
                                                                          juce::String& error)
{
    in_addr local {}, group {};
    InterfaceDetails details;

    if (! parseAddress (interfaceAddress, local) || ! parseAddress (groupAddress, group) || ! IN_MULTICAST (ntohl (group.s_addr)))
    {
        error = "The address " + interfaceAddress + " cannot carry multicast DNS.";
        return nullptr;
    }

    if (! findInterface (local, details))
    {
        error = "No network interface has the address " + interfaceAddress + ".";
        return nullptr;
    }

    const int unicastHandle = openBoundSocket (local, port);

    if (unicastHandle < 0)
    {
        error = "Could not bind UDP port " + juce::String (port) + " on " + interfaceAddress + ".";
        return nullptr;
    }

    const int groupHandle = openBoundSocket (group, port);

    ip_mreqn membership {};
    membership.imr_multiaddr = group;
    membership.imr_address = local;
    membership.imr_ifindex = (int) details.index;

    ip_mreqn outgoing {};
    outgoing.imr_ifindex = (int) details.index;

    if (groupHandle < 0
        || ! receiveOnlyJoinedGroups (groupHandle)
        || setsockopt (groupHandle, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof (membership)) != 0
        || setsockopt (groupHandle, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof (outgoing)) != 0
        || ! setIntegerOption (groupHandle, IPPROTO_IP, IP_MULTICAST_LOOP, 1))
    {
        ::close (unicastHandle);

        if (groupHandle >= 0)
            ::close (groupHandle);

        error = "Could not join the group " + groupAddress + " on " + interfaceAddress + ".";
        return nullptr;
    }

    return std::make_unique<PosixMulticastInterfaceSocket> (interfaceAddress, details.netmask, unicastHandle, groupHandle);
}

bool MulticastInterfaceSocket::waitForDatagram (const std::vector<MulticastInterfaceSocket*>& sockets, int timeoutMilliseconds)
{
    std::vector<pollfd> entries;

    for (auto* socket : sockets)
        if (auto* posixSocket = dynamic_cast<PosixMulticastInterfaceSocket*> (socket))
            posixSocket->addWaitEntries (entries);

    // Errors count as waiting too: the next read reports and clears them.
    return ::poll (entries.data(), (nfds_t) entries.size(), juce::jmax (0, timeoutMilliseconds)) > 0;
}
} // namespace corvanta::platform
