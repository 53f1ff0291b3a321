// The socket headers come first (once windows.h is in, winsock2.h clashes with it), and
// without their min and max macros, which would break the framework's headers.
#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/MulticastInterfaceSocket.h"
#include "platform/NetworkAdapters.h"

namespace corvanta::platform
{
namespace
{
/*  On Windows a UDP socket bound to an interface's own address receives the group traffic
    that arrives on that interface once it has joined the group there, so one socket per
    address carries both the unicast and the multicast side.
*/
juce::String netmaskOf (const juce::String& address)
{
    for (const auto& adapterAddress : listAdapterAddresses())
        if (adapterAddress.address == address)
            return adapterAddress.netmask;

    return {};
}

class WindowsMulticastInterfaceSocket final : public MulticastInterfaceSocket
{
public:
    WindowsMulticastInterfaceSocket (std::unique_ptr<juce::DatagramSocket> openedSocket, juce::String addressText, juce::String netmaskText)
        : socket (std::move (openedSocket)), address (std::move (addressText)), netmask (std::move (netmaskText))
    {
    }

    juce::String getAddress() const override { return address; }
    juce::String getNetmask() const override { return netmask; }

    int read (void* buffer, int maximumSize, juce::String& senderAddress, int& senderPort) override
    {
        const auto ready = socket->waitUntilReady (true, 0);

        if (ready <= 0)
            return ready;

        return socket->read (buffer, maximumSize, false, senderAddress, senderPort);
    }

    bool write (const juce::String& destination, int port, const void* data, int size) override
    {
        return socket->write (destination, port, data, size) == size;
    }

    SOCKET getHandle() const { return (SOCKET) socket->getRawSocketHandle(); }

private:
    std::unique_ptr<juce::DatagramSocket> socket;
    const juce::String address, netmask;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowsMulticastInterfaceSocket)
};
} // namespace

std::unique_ptr<MulticastInterfaceSocket> MulticastInterfaceSocket::open (const juce::String& interfaceAddress,
                                                                          int port,
                                                                          const juce::String& groupAddress,
                                                                          juce::String& error)
{
    in_addr outgoingInterface {};

    if (inet_pton (AF_INET, interfaceAddress.toRawUTF8(), &outgoingInterface) != 1)
    {
        error = "The address " + interfaceAddress + " cannot carry multicast DNS.";
        return nullptr;
    }

    auto socket = std::make_unique<juce::DatagramSocket> (true);
    socket->setEnablePortReuse (true);

    if (! socket->bindToPort (port, interfaceAddress))
    {
        error = "Could not bind UDP port " + juce::String (port) + " on " + interfaceAddress + ".";
        return nullptr;
    }

    // joinMulticast joins on the interface of the address the socket is bound to.
    if (! socket->joinMulticast (groupAddress) || ! socket->setMulticastLoopbackEnabled (true))
    {
        error = "Could not join the group " + groupAddress + " on " + interfaceAddress + ".";
        return nullptr;
    }

    // Otherwise every socket's announcements would leave through the system's one default
    // multicast interface instead of the interface they describe.
    if (setsockopt ((SOCKET) socket->getRawSocketHandle(), IPPROTO_IP, IP_MULTICAST_IF,
                    reinterpret_cast<const char*> (&outgoingInterface), (int) sizeof (outgoingInterface))
        != 0)
    {
        error = "Could not send multicast from " + interfaceAddress + ".";
        return nullptr;
    }

    return std::make_unique<WindowsMulticastInterfaceSocket> (std::move (socket), interfaceAddress, netmaskOf (interfaceAddress));
}

bool MulticastInterfaceSocket::waitForDatagram (const std::vector<MulticastInterfaceSocket*>& sockets, int timeoutMilliseconds)
{
    fd_set readable;
    FD_ZERO (&readable);
    u_int count = 0;

    for (auto* socket : sockets)
    {
        if (auto* windowsSocket = dynamic_cast<WindowsMulticastInterfaceSocket*> (socket); windowsSocket != nullptr && count < FD_SETSIZE)
        {
            FD_SET (windowsSocket->getHandle(), &readable);
            ++count;
        }
    }

    const auto timeout = juce::jmax (0, timeoutMilliseconds);

    // select refuses empty sets on Windows instead of waiting.
    if (count == 0)
    {
        juce::Thread::sleep (timeout);
        return false;
    }

    timeval limit { timeout / 1000, (timeout % 1000) * 1000 };
    return ::select (0, &readable, nullptr, nullptr, &limit) > 0;
}
} // namespace corvanta::platform
