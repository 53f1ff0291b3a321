// A datagram on the multicast DNS port, from any device on the link: parsed as a query and,
// when it asks for one of the published names, answered.

#include "web/mdns/BridgeMdnsPublisher.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using corvanta::web::BridgeMdnsPublisher;

    if (size == 0)
        return 0;

    // The first byte picks the sender's port: the multicast DNS port, or a legacy querier's.
    const auto senderPort = (data[0] & 1) != 0 ? 5353 : 53000;
    const auto query = BridgeMdnsPublisher::parseQuery (data + 1, size - 1, senderPort);

    juce::MemoryBlock reply;
    BridgeMdnsPublisher::buildResponse (query, "192.168.1.20", 120, reply);
    return 0;
}
