#pragma once

#include "platform/NetworkAdapters.h"

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** Reads dotted IPv4 text (four parts of digits only, each at most 255) as its 32 bits, the first
    part highest; false, leaving value alone, for any other text. */
bool readIPv4Address (const juce::String& address, juce::uint32& value);

/** True for dotted IPv4 text in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16: four parts
    of digits only, each at most 255. Link-local addresses are not private here.
*/
bool isPrivateIPv4 (const juce::String& address);

/** The adapters' IPv4 addresses in the system's order (loopback and tunnels left out). */
juce::Array<platform::AdapterAddress> collectAdapterAddresses();

/** The first private address after a stable sort by rank (Wi-Fi, Ethernet, others), or
    empty text.
*/
juce::String pickPreferredAddress (const juce::Array<platform::AdapterAddress>& adapterAddresses);

/** The whole choice, given the adapter list and the framework's list of the machine's
    addresses: a preferred adapter address, else the first private framework address,
    else the first framework address other than 127.0.0.1, else "127.0.0.1".
*/
juce::String chooseLocalIPv4Address (const juce::Array<platform::AdapterAddress>& adapterAddresses,
                                     const juce::StringArray& frameworkAddresses);

/** The address that a phone on the same local network most likely reaches this machine
    at; never empty. Asks the system afresh on every call; any thread.
*/
juce::String getBestLocalIPv4Address();
} // namespace corvanta::web
