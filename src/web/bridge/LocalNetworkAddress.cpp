#include "LocalNetworkAddress.h"

#include <algorithm>
#include <vector>

namespace corvanta::web
{
namespace
{
const char* const loopbackAddress = "127.0.0.1";

bool readAddressParts (const juce::String& address, int (&parts)[4])
{
    const auto tokens = juce::StringArray::fromTokens (address, ".", "");

    if (tokens.size() != 4)
        return false;

    for (int i = 0; i < 4; ++i)
    {
        const auto& token = tokens[i];

        if (token.isEmpty() || ! token.containsOnly ("0123456789"))
            return false;

        int value = 0;

        for (auto t = token.getCharPointer(); ! t.isEmpty();)
        {
            value = value * 10 + (int) (t.getAndAdvance() - '0');

            if (value > 255)
                return false;
        }

        parts[i] = value;
    }

    return true;
}
} // namespace

bool isPrivateIPv4 (const juce::String& address)
{
    int parts[4];

    if (! readAddressParts (address, parts))
        return false;

    return parts[0] == 10
        || (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31)
        || (parts[0] == 192 && parts[1] == 168);
}

juce::Array<platform::AdapterAddress> collectAdapterAddresses()
{
    return platform::listAdapterAddresses();
}

juce::String pickPreferredAddress (const juce::Array<platform::AdapterAddress>& adapterAddresses)
{
    std::vector<platform::AdapterAddress> sorted (adapterAddresses.begin(), adapterAddresses.end());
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
