#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::platform
{
/** One IPv4 unicast address of a network adapter that is up. */
struct AdapterAddress
{
    enum Rank
    {
        wifi = 0,
        ethernet = 1,
        other = 2
    };

    juce::String address;       // dotted text, "192.168.1.20"
    int rank = other;
    juce::String interfaceName; // the system's name of the adapter ("wlan0", "eth0"; on Windows its friendly name)
    juce::String netmask;       // dotted text, "255.255.255.0"; empty when unknown
};

/** The IPv4 addresses of every adapter that is up, in the system's order of adapters.
    Loopback and tunnel adapters are left out.
*/
juce::Array<AdapterAddress> listAdapterAddresses();
} // namespace corvanta::platform
