/*
 * Lists the IPv4 addresses of interfaces that are up, running, and not loopback, point-to-point or
 * tunnels, each with a rank, its interface name and its netmask. The tunnel test and the rank both
 * read the interface's folder under /sys/class/net. Where that folder is absent, nothing counts as
 * a tunnel and every adapter ranks as other.
 */
#include "platform/NetworkAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace corvanta::platform
{
namespace
{
juce::String dottedText (const sockaddr* address)
{
    if (address == nullptr || address->sa_family != AF_INET)
        return {};

    // INET_ADDRSTRLEN fits the longest dotted form plus its terminating zero.
    char text[INET_ADDRSTRLEN] = {};

    if (inet_ntop (AF_INET, &reinterpret_cast<const sockaddr_in*> (address)->sin_addr, text, sizeof (text)) == nullptr)
        return {};

    return text;
}

bool isTunnel (const juce::File& interfaceFolder)
{
    // tun devices, and the kernel's IP-in-IP, GRE and SIT tunnels (ARPHRD_NONE, _TUNNEL, _IPGRE, _SIT).
    if (interfaceFolder.getChildFile ("tun_flags").exists())
        return true;

    // A missing type file loads as empty text, which reads as 0 and so matches no tunnel type.
    const auto type = interfaceFolder.getChildFile ("type").loadFileAsString().trim().getIntValue();
    return type == 65534 || type == 768 || type == 776 || type == 778;
}

int rankOf (const juce::File& interfaceFolder)
{
    // Wireless is tested first, so a Wi-Fi interface never reaches the Ethernet check.
    if (interfaceFolder.getChildFile ("wireless").isDirectory() || interfaceFolder.getChildFile ("phy80211").exists())
        return AdapterAddress::wifi;

    // A physical Ethernet port has a device behind it; bridges, veth pairs and the like do not.
    const auto type = interfaceFolder.getChildFile ("type").loadFileAsString().trim().getIntValue();

    if (type == 1 && interfaceFolder.getChildFile ("device").exists())
        return AdapterAddress::ethernet;

    return AdapterAddress::other;
}
} // namespace

juce::Array<AdapterAddress> listAdapterAddresses()
{
    juce::Array<AdapterAddress> result;
    ifaddrs* list = nullptr;

    // On failure no list was allocated, so there is nothing for freeifaddrs to release.
    if (getifaddrs (&list) != 0)
        return result;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;

        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;

        const juce::String name (entry->ifa_name);
        const auto interfaceFolder = juce::File ("/sys/class/net").getChildFile (name);

        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0 || isTunnel (interfaceFolder))
            continue;

        const auto address = dottedText (entry->ifa_addr);

        if (address.isEmpty())
            continue;

        // The netmask also goes through dottedText, so it is empty when absent or not IPv4.
        result.add ({ address, rankOf (interfaceFolder), name, dottedText (entry->ifa_netmask) });
    }

    freeifaddrs (list);
    return result;
}
} // namespace corvanta::platform
