// A command as pages and hosting apps send it: a WebSocket text message, a UDP datagram and
// the body of POST /api/relative-cc, each decoded the way the bridge decodes it and checked
// the way the router checks it before any MIDI is sent.

#include "core/FlatJsonObject.h"
#include "core/Utf8Text.h"
#include "web/bridge/PageCommand.h"
#include "web/server/ReliableUdpMidiServer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace corvanta;

    juce::String error;
    const auto text = core::decodeUtf8WithReplacement (data, size);

    const auto message = web::PageCommand::decode (text);

    if (message.kind == web::PageCommand::Kind::midi)
        message.command.validate (error);

    midi::RemoteMidiCommand datagramCommand;

    if (web::ReliableUdpMidiServer::parseCommandDatagram (data, (int) size, datagramCommand))
        datagramCommand.validate (error);

    core::FlatJsonObject body;

    if (body.parse (text, web::PageCommand::deepestCommand))
    {
        const auto relative = web::PageCommand::decodeRelativeControlChange (body);

        if (relative.kind == web::PageCommand::Kind::midi)
            relative.command.validate (error);
    }

    return 0;
}
