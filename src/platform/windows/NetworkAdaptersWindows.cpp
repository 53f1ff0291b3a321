/*
 * Lists this machine's IPv4 addresses on Windows. listAdapterAddresses asks GetAdaptersAddresses
 * for the IPv4 adapter list and writes it into a heap buffer. If the system says the buffer is too
 * small, it grows the buffer once and asks again, then hands the linked list to
 * readAdapterAddresses. That walk skips adapters that are not up, loopback adapters and tunnel
 * adapters. It turns each IPv4 unicast address into dotted text, together with its adapter's rank,
 * name and a dotted netmask built from the on-link prefix length.
 */
#include "NetworkAdaptersWindows.h"

#include <ws2tcpip.h>

#ifdef _MSC_VER // MinGW links the libraries that CMakeLists.txt names
 #pragma comment(lib, "iphlpapi.lib")
 #pragma comment(lib, "ws2_32.lib")
#endif

namespace corvanta::platform
{
namespace
{
constexpr ULONG adapterQueryFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER; // 14
// Size of the first try; a larger need is met by the single retry in listAdapterAddresses.
constexpr ULONG initialBufferBytes = 15360;

constexpr IFTYPE wifiType = 71;                 // IF_TYPE_IEEE80211
constexpr IFTYPE ethernetType = 6;              // IF_TYPE_ETHERNET_CSMACD
constexpr IFTYPE gigabitEthernetType = 26;      // IF_TYPE_GIGABITETHERNET
constexpr IFTYPE softwareLoopbackType = 24;     // IF_TYPE_SOFTWARE_LOOPBACK
constexpr IFTYPE tunnelType = 131;              // IF_TYPE_TUNNEL

// Both Ethernet types share one rank, and every type not named above falls into other.
int rankOf (IFTYPE type)
{
    if (type == wifiType)
        return AdapterAddress::wifi;

    if (type == ethernetType || type == gigabitEthernetType)
        return AdapterAddress::ethernet;

    return AdapterAddress::other;
}

juce::String dottedText (const in_addr& address)
{
    // Zeroed so the buffer is terminated before inet_ntop writes; a failed conversion yields an
    // empty string, which the caller skips.
    char text[INET_ADDRSTRLEN] = {};

    if (::inet_ntop (AF_INET, &address, text, sizeof (text)) == nullptr)
        return {};

    return text;
}

juce::String netmaskFor (UINT8 prefixLength)
{
    if (prefixLength > 32)
        return {};

    in_addr mask {};
    mask.s_addr = ::htonl (prefixLength == 0 ? 0u : (0xffffffffu << (32 - prefixLength)));
    return dottedText (mask);
}
} // namespace

juce::Array<AdapterAddress> readAdapterAddresses (const IP_ADAPTER_ADDRESSES* firstAdapter)
{
    juce::Array<AdapterAddress> result;

    for (auto* adapter = firstAdapter; adapter != nullptr; adapter = adapter->Next)
    {
        if (adapter->OperStatus != IfOperStatusUp)
            continue;

        if (adapter->IfType == softwareLoopbackType || adapter->IfType == tunnelType)
            continue;

        const auto rank = rankOf (adapter->IfType);
        // FriendlyName is wide text and AdapterName narrow; the latter stands in when no friendly
        // name is given.
        const auto name = adapter->FriendlyName != nullptr ? juce::String (adapter->FriendlyName) : juce::String (adapter->AdapterName);

        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next)
        {
            const auto* address = unicast->Address.lpSockaddr;

            if (address == nullptr || address->sa_family != AF_INET)
                continue;

            const auto text = dottedText (reinterpret_cast<const sockaddr_in*> (address)->sin_addr);

            if (text.isEmpty())
                continue;

            result.add ({ text, rank, name, netmaskFor (unicast->OnLinkPrefixLength) });
        }
    }

    return result;
}

juce::Array<AdapterAddress> listAdapterAddresses()
{
    ULONG bufferBytes = initialBufferBytes;
    juce::HeapBlock<char> buffer (bufferBytes, true);

    auto answer = ::GetAdaptersAddresses (AF_INET, adapterQueryFlags, nullptr,
                                          reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.get()), &bufferBytes);

    if (answer == ERROR_BUFFER_OVERFLOW)
    {
        // One retry with the size the system asked for; a list that keeps growing is not chased.
        buffer.allocate (bufferBytes, true);
        answer = ::GetAdaptersAddresses (AF_INET, adapterQueryFlags, nullptr,
                                         reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.get()), &bufferBytes);
    }

    // Any other failure, including an overflow on the retry, gives an empty list rather than a
    // partial one.
    if (answer != NO_ERROR)
        return {};

    return readAdapterAddresses (reinterpret_cast<const IP_ADAPTER_ADDRESSES*> (buffer.get()));
}
} // namespace corvanta::platform
