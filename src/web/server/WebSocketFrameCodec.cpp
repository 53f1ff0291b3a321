/*
 * Parses and builds RFC 6455 frame headers. lengthFieldBytes reads the 7-bit length code, and
 * decodeWithoutKey fills a Header from the first bytes. parseHeader calls it for bytes already
 * buffered, and readFrame calls it while pulling bytes through a ReadExact callback. readFrame
 * checks isAllowed before it reads the masking key or payload. writeHeader picks the shortest
 * length form, and makeFrame joins a header and payload, masked through applyMask when a key is
 * given.
 */
#include "WebSocketFrameCodec.h"

#include <cstring>

namespace corvanta::web
{
namespace
{
constexpr uint8_t finalBit = 0x80;
constexpr uint8_t maskBit = 0x80;
constexpr uint8_t sixteenBitLength = 126;
constexpr uint8_t sixtyFourBitLength = 127;

// Only the low seven bits count, so the mask bit is ignored. Codes 0 to 125 are the length itself,
// 126 announces a 2-byte length and 127 an 8-byte one.
size_t lengthFieldBytes (uint8_t secondByte) noexcept
{
    switch (secondByte & 0x7f)
    {
        case sixteenBitLength: return 2;
        case sixtyFourBitLength: return 8;
        default: return 0;
    }
}

/** Fills everything but the masking key from the first two bytes and the length field after them. */
void decodeWithoutKey (const uint8_t* bytes, WebSocketFrameCodec::Header& header) noexcept
{
    header.isFinal = (bytes[0] & finalBit) != 0;
    header.opcode = bytes[0] & 0x0f;
    header.isMasked = (bytes[1] & maskBit) != 0;
    // Holds the 7-bit code, which is replaced below when it announces an extended length field.
    header.payloadBytes = bytes[1] & 0x7f;

    const auto fieldBytes = lengthFieldBytes (bytes[1]);

    if (fieldBytes == 0)
        return;

    header.payloadBytes = 0;

    // Big-endian: after code 126, the bytes 0x01 0x00 give payloadBytes = 256.
    for (size_t i = 0; i < fieldBytes; ++i)
        header.payloadBytes = (header.payloadBytes << 8) | bytes[2 + i];
}
} // namespace

size_t WebSocketFrameCodec::headerBytesAnnounced (uint8_t secondByte) noexcept
{
    // Example: second byte 0xFE (mask bit set, code 126) gives 2 + 2 + 4 = 8 header bytes.
    return 2 + lengthFieldBytes (secondByte) + ((secondByte & maskBit) != 0 ? 4 : 0);
}

size_t WebSocketFrameCodec::parseHeader (const uint8_t* bytes, size_t available, Header& header) noexcept
{
    if (available < 2)
        return 0;

    const auto headerBytes = headerBytesAnnounced (bytes[1]);

    // Returns 0 until the whole header, masking key included, is at hand, so a caller can simply
    // retry once more bytes arrive.
    if (available < headerBytes)
        return 0;

    decodeWithoutKey (bytes, header);

    // The key is always the header's last four bytes, whichever length form precedes it.
    if (header.isMasked)
        std::memcpy (header.maskingKey.data(), bytes + headerBytes - 4, 4);

    return headerBytes;
}

bool WebSocketFrameCodec::isAllowed (const Header& header, const ReadRules& rules) noexcept
{
    // A peer that masks when it should not, or fails to mask when it should, is refused like an
    // oversized frame.
    if (header.payloadBytes > rules.largestPayload || header.isMasked != rules.peerMasks)
        return false;

    // Non-control frames pass here, as does every frame when the rules do not ask for control
    // checks.
    return ! rules.checkControlFrames
        || ! isControlOpcode (header.opcode)
        || (header.isFinal && header.payloadBytes <= largestControlPayload);
}

WebSocketFrameCodec::ReadResult WebSocketFrameCodec::readFrame (const ReadExact& read, const ReadRules& rules,
                                                                Header& header, std::vector<uint8_t>& payload)
{
    uint8_t bytes[largestHeaderBytes];

    if (! read (bytes, 2))
        return ReadResult::readFailed;

    // Only the extended length is read before the check; the masking key is read after it.
    const auto fieldBytes = lengthFieldBytes (bytes[1]);

    if (fieldBytes > 0 && ! read (bytes + 2, fieldBytes))
        return ReadResult::readFailed;

    // Reset so a masking key from an earlier frame does not survive into an unmasked one.
    header = {};
    decodeWithoutKey (bytes, header);

    // Decided from the length alone: nothing of a refused size is allocated or waited for.
    if (! isAllowed (header, rules))
        return ReadResult::refused;

    if (header.isMasked && ! read (header.maskingKey.data(), 4))
        return ReadResult::readFailed;

    // isAllowed has already bounded payloadBytes by rules.largestPayload, so the size cast only
    // sees allowed lengths.
    payload.resize ((size_t) header.payloadBytes);

    if (! payload.empty() && ! read (payload.data(), payload.size()))
        return ReadResult::readFailed;

    if (header.isMasked)
        applyMask (payload.data(), payload.size(), header.maskingKey);

    return ReadResult::frame;
}

size_t WebSocketFrameCodec::writeHeader (uint8_t firstByte, uint64_t payloadBytes, const MaskingKey* maskingKey,
                                         uint8_t (&header)[largestHeaderBytes]) noexcept
{
    const uint8_t mask = maskingKey != nullptr ? maskBit : 0;
    size_t length = 2;
    header[0] = firstByte;

    // Example: 200 bytes gives code 126 followed by 0x00 0xC8, a 4-byte header. 70000 bytes needs
    // the 8-byte form, a 10-byte header.
    if (payloadBytes <= 125)
    {
        header[1] = (uint8_t) (mask | payloadBytes);
    }
    else if (payloadBytes <= 65535)
    {
        header[1] = (uint8_t) (mask | sixteenBitLength);
        header[2] = (uint8_t) (payloadBytes >> 8);
        header[3] = (uint8_t) payloadBytes;
        length = 4;
    }
    else
    {
        header[1] = (uint8_t) (mask | sixtyFourBitLength);

        for (int i = 0; i < 8; ++i)
            header[2 + i] = (uint8_t) (payloadBytes >> (56 - 8 * i));

        length = 10;
    }

    if (maskingKey != nullptr)
    {
        std::memcpy (header + length, maskingKey->data(), 4);
        length += 4;
    }

    return length;
}

void WebSocketFrameCodec::applyMask (uint8_t* bytes, size_t size, const MaskingKey& key) noexcept
{
    // Key index i % 4 counts from the first byte given, so bytes must start at the payload's first
    // byte.
    for (size_t i = 0; i < size; ++i)
        bytes[i] ^= key[i % 4];
}

std::vector<uint8_t> WebSocketFrameCodec::makeFrame (uint8_t firstByte, const void* payload, size_t payloadBytes,
                                                     const MaskingKey* maskingKey)
{
    uint8_t header[largestHeaderBytes];
    const auto headerBytes = writeHeader (firstByte, payloadBytes, maskingKey, header);

    std::vector<uint8_t> frame (headerBytes + payloadBytes);
    std::memcpy (frame.data(), header, headerBytes);

    if (payloadBytes > 0)
        std::memcpy (frame.data() + headerBytes, payload, payloadBytes);

    // Masking happens in the copy inside the frame, so the caller's payload is left as it was.
    if (maskingKey != nullptr)
        applyMask (frame.data() + headerBytes, payloadBytes, *maskingKey);

    return frame;
}
} // namespace corvanta::web
