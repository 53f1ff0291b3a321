#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** Which of the published names a query asks for. */
enum class DnsQueryKind
{
    noMatch = 0,
    hostAddress = 1,
    serviceType = 2,
    serviceInstance = 3,
    serviceEnumeration = 4
};

/** What the multicast DNS responder needs to know about one received query. */
struct DnsQuery
{
    DnsQueryKind kind = DnsQueryKind::noMatch;
    juce::uint16 questionType = 0;  // of the first question that matched
    juce::uint16 questionCount = 0;
    juce::uint16 messageId = 0;
    bool unicast = false;           // the answer goes back to the sender rather than to the group
    bool legacy = false;            // a plain DNS querier, not sending from the multicast DNS port
    juce::MemoryBlock questions;    // the question section as received; kept for legacy queriers only
};
} // namespace corvanta::web
