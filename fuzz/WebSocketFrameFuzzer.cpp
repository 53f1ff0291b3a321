// Bytes on a WebSocket link, read as frames the way both ends read them: a page session
// (masked client frames, control frames checked) and the arranger client (unmasked server
// frames). Every frame read is written again and must read back the same.

#include "core/Utf8Text.h"
#include "web/arranger/TomberApiClient.h"
#include "web/server/WebSocketFrameCodec.h"
#include "web/server/WebSocketSession.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using corvanta::web::WebSocketFrameCodec;

/** Reads from the bytes as a socket would deliver them, moving position on. */
WebSocketFrameCodec::ReadExact readerOf (const std::uint8_t* data, std::size_t size, std::size_t& position)
{
    return [data, size, &position] (void* destination, std::size_t count)
    {
        if (size - position < count)
            return false;

        std::memcpy (destination, data + position, count);
        position += count;
        return true;
    };
}

void readEveryFrame (const std::uint8_t* data, std::size_t size, const WebSocketFrameCodec::ReadRules& rules)
{
    std::size_t position = 0;
    const auto read = readerOf (data, size, position);

    for (;;)
    {
        WebSocketFrameCodec::Header header;
        std::vector<std::uint8_t> payload;

        if (WebSocketFrameCodec::readFrame (read, rules, header, payload) != WebSocketFrameCodec::ReadResult::frame)
            return;

        if (payload.size() != header.payloadBytes)
            std::abort();

        if (header.opcode == WebSocketFrameCodec::textFrame)
            corvanta::core::decodeUtf8WithReplacement (payload.data(), payload.size());

        const auto firstByte = (std::uint8_t) ((header.isFinal ? 0x80 : 0) | header.opcode);
        const auto written = WebSocketFrameCodec::makeFrame (firstByte, payload.data(), payload.size(),
                                                             header.isMasked ? &header.maskingKey : nullptr);
        std::size_t writtenPosition = 0;
        const auto readWritten = readerOf (written.data(), written.size(), writtenPosition);

        WebSocketFrameCodec::Header again;
        std::vector<std::uint8_t> payloadAgain;

        if (WebSocketFrameCodec::readFrame (readWritten, rules, again, payloadAgain) != WebSocketFrameCodec::ReadResult::frame
            || writtenPosition != written.size()
            || again.opcode != header.opcode || again.isFinal != header.isFinal || payloadAgain != payload)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The rules of the page sessions and of the arranger client.
    readEveryFrame (data, size, { corvanta::web::WebSocketSession::maximumFramePayloadBytes, true, true });
    readEveryFrame (data, size, { corvanta::web::TomberApiClient::largestPayload, false, false });
    return 0;
}
