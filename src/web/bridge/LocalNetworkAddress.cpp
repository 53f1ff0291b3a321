/*
 * Chooses the IPv4 address to show a phone. Dotted text is read as 32 bits and tested against the
 * three private ranges. Candidates come first from the ranked adapter addresses, then from the
 * framework's list, and loopback is the last resort.
 */
#include "LocalNetworkAddress.h"

#include <algorithm>
#include <vector>

namespace corvanta::web
{
namespace
{
const char* const loopbackAddress = "127.0.0.1";
} // namespace

bool readIPv4Address (const juce::String& address, juce::uint32& value)
{
    // Read character by character: the UDP receiver reads the sender of every datagram.
    juce::uint32 result = 0;
    // part stays -1 until the current part has a digit, which tells an empty part, as in "1..2.3",
    // apart from a zero.
    int parts = 0, part = -1;

    for (auto character = address.getCharPointer(); ; ++character)
    {
        const auto c = *character;

        if (c >= '0' && c <= '9')
        {
            // Checked after every digit, so 256 fails at its third digit, while leading zeros such
            // as those in 010 are accepted.
            part = (part < 0 ? 0 : part * 10) + (int) (c - '0');

            if (part > 255)
                return false;

            continue;
        }

        if ((c != '.' && c != 0) || part < 0 || parts == 4)
            return false;

        result = (result << 8) | (juce::uint32) part;
        ++parts;
        part = -1;

        if (c == 0)
            break;
    }

    if (parts != 4)
        return false;

    value = result;
    return true;
}

bool isPrivateIPv4 (const juce::String& address)
{
    juce::uint32 value = 0;

    if (! readIPv4Address (address, value))
        return false;

    const auto first = value >> 24, second = (value >> 16) & 0xff;

    return first == 10
        || (first == 172 && second >= 16 && second <= 31)
        || (first == 192 && second == 168);
}

juce::Array<platform::AdapterAddress> collectAdapterAddresses()
{
    return platform::listAdapterAddresses();
}

juce::String pickPreferredAddress (const juce::Array<platform::AdapterAddress>& adapterAddresses)
{
    std::vector<platform::AdapterAddress> sorted (adapterAddresses.begin(), adapterAddresses.end());
    // The stable sort keeps the system's order among adapters of equal rank.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.rank < b.rank; });

    for (const auto& candidate : sorted)
        if (isPrivateIPv4 (candidate.address))
            return candidate.address;

    return {};
}

juce::String chooseLocalIPv4Address (const juce::Array<platform::AdapterAddress>& adapterAddresses,
                                     const juce::StringArray& frameworkAddresses)
{
    const auto preferred = pickPreferredAddress (adapterAddresses);

    if (preferred.isNotEmpty())
        return preferred;

    for (const auto& address : frameworkAddresses)
        if (isPrivateIPv4 (address))
            return address;

    for (const auto& address : frameworkAddresses)
        if (address.isNotEmpty() && address != loopbackAddress)
            return address;

    return loopbackAddress;
}

juce::String getBestLocalIPv4Address()
{
    juce::StringArray frameworkAddresses;

    for (const auto& address : juce::IPAddress::getAllAddresses (false))
        frameworkAddresses.add (address.toString());

    return chooseLocalIPv4Address (collectAdapterAddresses(), frameworkAddresses);
}
} // namespace corvanta::web
