#pragma once

// The socket headers come first: once windows.h is in, winsock2.h no longer fits.
#include <winsock2.h>
#include <iphlpapi.h>

#include "platform/NetworkAdapters.h"

namespace corvanta::platform
{
/** The IPv4 addresses of a list of adapters as GetAdaptersAddresses hands it over, each with
    the rank of its adapter's type and in the list's order. Adapters that are not up, loopback
    and tunnel adapters are left out. Reads nothing but the list.
*/
juce::Array<AdapterAddress> readAdapterAddresses (const IP_ADAPTER_ADDRESSES* firstAdapter);
} // namespace corvanta::platform
