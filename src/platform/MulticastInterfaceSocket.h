#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvanta::platform
{
/** The multicast DNS traffic of one local IPv4 address: what arrives for that address or for
    the group on its interface is read here, and what is written leaves from it.

    Every call is made from one thread at a time.
*/
class MulticastInterfaceSocket
{
public:
    /** Opens the sockets for one interface address: port reuse on, the group joined on that
        interface, multicast loopback on. Returns nullptr with a sentence in error when the
        port cannot be bound or the group cannot be joined.
    */
    static std::unique_ptr<MulticastInterfaceSocket> open (const juce::String& interfaceAddress,
                                                           int port,
                                                           const juce::String& groupAddress,
                                                           juce::String& error);

    virtual ~MulticastInterfaceSocket() = default;

    /** The interface address as dotted text. */
    virtual juce::String getAddress() const = 0;

    /** The interface's netmask as dotted text; empty when the system did not tell. */
    virtual juce::String getNetmask() const = 0;

    /** Reads one waiting datagram without blocking. Returns its size, 0 when nothing is
        waiting, or -1 when the socket failed. A datagram longer than maximumSize is cut.
    */
    virtual int read (void* buffer, int maximumSize, juce::String& senderAddress, int& senderPort) = 0;

    /** Sends one datagram to an address (the group or a single peer); true when it was sent whole. */
    virtual bool write (const juce::String& address, int port, const void* data, int size) = 0;

    using Opener = std::function<std::unique_ptr<MulticastInterfaceSocket> (const juce::String& interfaceAddress,
                                                                             int port,
                                                                             const juce::String& groupAddress,
                                                                             juce::String& error)>;

    /** Waits until a datagram is waiting on any of the sockets (unicast or group side), or
        the time is up; false when it is. Only sockets made by open are waited on; with none
        of those, this simply lets the time pass.
    */
    static bool waitForDatagram (const std::vector<MulticastInterfaceSocket*>& sockets, int timeoutMilliseconds);

    using Waiter = std::function<bool (const std::vector<MulticastInterfaceSocket*>& sockets, int timeoutMilliseconds)>;
};
} // namespace corvanta::platform
