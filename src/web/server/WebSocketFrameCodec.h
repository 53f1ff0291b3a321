#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvanta::web
{
/** The WebSocket frame format of RFC 6455, for both ends of a link: the page sessions read
    masked client frames and write unmasked ones; the arranger client does the opposite.

    It only parses and builds frames. What a side does with a frame (answering a ping,
    dropping a continuation, ending on a close) is the side's own rule: fragments are
    never joined here, and FIN of a data frame and the reserved bits are not examined.
*/
struct WebSocketFrameCodec
{
    enum Opcode
    {
        continuationFrame = 0,
        textFrame = 1,
        binaryFrame = 2,
        closeFrame = 8,
        pingFrame = 9,
        pongFrame = 10
    };

    static constexpr size_t largestControlPayload = 125;
    static constexpr size_t largestHeaderBytes = 14; // two bytes, a 64-bit length, a masking key

    using MaskingKey = std::array<uint8_t, 4>;

    struct Header
    {
        bool isFinal = false;
        int opcode = 0;
        bool isMasked = false;
        uint64_t payloadBytes = 0;
        MaskingKey maskingKey {};
    };

    /** What one end accepts from the other. */
    struct ReadRules
    {
        uint64_t largestPayload = 0;
        bool peerMasks = true;           // frames from a client are masked, frames from a server never
        bool checkControlFrames = false; // control frames must be final and carry at most 125 bytes
    };

    enum class ReadResult
    {
        frame,      // a whole frame was read and unmasked
        readFailed, // the bytes stopped coming
        refused     // the header breaks the rules; nothing after it was read
    };

    /** Reads exactly that many bytes into the destination; false when they did not all arrive. */
    using ReadExact = std::function<bool (void* destination, size_t numberOfBytes)>;

    static bool isControlOpcode (int opcode) noexcept { return (opcode & 0x08) != 0; }

    /** Reads one frame: the header, then (only when the rules allow it) the payload, unmasked. */
    static ReadResult readFrame (const ReadExact& read, const ReadRules& rules, Header& header, std::vector<uint8_t>& payload);

    /** The whole header's length as the first two bytes announce it (2 to 14). */
    static size_t headerBytesAnnounced (uint8_t secondByte) noexcept;

    /** Parses a header from the bytes at hand; returns its length, or 0 when they hold only part of it. */
    static size_t parseHeader (const uint8_t* bytes, size_t available, Header& header) noexcept;

    /** True when a header with this length, mask and opcode may be read on under these rules. */
    static bool isAllowed (const Header& header, const ReadRules& rules) noexcept;

    /** Writes a header with the shortest of the three length forms, and the masking key when
        there is one; returns its length. */
    static size_t writeHeader (uint8_t firstByte, uint64_t payloadBytes, const MaskingKey* maskingKey,
                               uint8_t (&header)[largestHeaderBytes]) noexcept;

    /** XORs the bytes with the key, byte i with key byte i mod 4; masking and unmasking alike. */
    static void applyMask (uint8_t* bytes, size_t size, const MaskingKey& key) noexcept;

    /** A whole frame, header and payload (masked when a key is given), in one block. */
    static std::vector<uint8_t> makeFrame (uint8_t firstByte, const void* payload, size_t payloadBytes, const MaskingKey* maskingKey);
};
} // namespace corvanta::web
