/*
 * Checks the WebSocket frame codec on its own, with no sockets. Headers are written and parsed in
 * each of the three length forms, masked and unmasked, and every shorter prefix of a header must
 * parse as nothing yet. readFrame pulls bytes through a ReadExact callable, here a StreamReader
 * over a fixed string, and is checked against two sets of read rules. Those checks cover what it
 * accepts and what it refuses, and how many bytes it has taken when it refuses. The last test
 * builds masked frames and reads them back.
 */
#include "web/server/WebSocketFrameCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Codec = corvanta::web::WebSocketFrameCodec;

namespace
{
const Codec::MaskingKey rfcKey { 0x37, 0xfa, 0x21, 0x3d }; // the key of RFC 6455's own example

// The first value is the payload limit (4096 passes, 4097 is refused). As the cases show, these
// server-side rules refuse unmasked frames and pings over 125 bytes or without FIN, while the
// client-side rules refuse masked frames and read a 126-byte ping.
const Codec::ReadRules serverSide { 4096, true, true };      // reading a page's frames
const Codec::ReadRules clientSide { 262144, false, false }; // reading the arranger's frames

// Each int is cast to char, so values above 0x7f become the matching raw byte.
std::string bytes (std::initializer_list<int> values)
{
    std::string text;

    for (auto value : values)
        text.push_back ((char) value);

    return text;
}

// writeHeader fills the buffer and returns how many bytes it used; a null key gives an unmasked
// header with no key bytes.
std::string headerOf (uint8_t firstByte, uint64_t length, const Codec::MaskingKey* key)
{
    uint8_t header[Codec::largestHeaderBytes];
    const auto size = Codec::writeHeader (firstByte, length, key, header);
    return std::string (reinterpret_cast<const char*> (header), size);
}

std::string frameOf (uint8_t firstByte, const std::string& payload, const Codec::MaskingKey* key)
{
    const auto frame = Codec::makeFrame (firstByte, payload.data(), payload.size(), key);
    return std::string (frame.begin(), frame.end());
}

/** Hands out the bytes of a stream in the order asked for, and tells how many were taken. */
struct StreamReader
{
    std::string stream;
    // Only ever grows, and never past stream.size(), so the subtraction in the reader cannot wrap.
    size_t taken = 0;

    // The callable keeps a pointer to this StreamReader, which must outlive it. When fewer than
    // count bytes remain it takes nothing and returns false, so a short stream ends the read as a
    // failure instead of a partial copy.
    Codec::ReadExact reader()
    {
        return [this] (void* destination, size_t count)
        {
            if (stream.size() - taken < count)
                return false;

            std::memcpy (destination, stream.data() + taken, count);
            taken += count;
            return true;
        };
    }
};
} // namespace

TEST (WebSocketFrameCodec, LengthsUseTheSmallestOfTheThreeFormsWithTheMaskBitAndKeyWhenMasked)
{
    struct Case
    {
        uint64_t length;
        std::string unmasked;
        std::string masked;
    };

    const auto key = bytes ({ 0x37, 0xfa, 0x21, 0x3d });

    // 125 is the largest length held in the second byte; 126 to 65535 use the 0x7e marker and two
    // big-endian bytes; 65536 uses 0x7f and eight bytes, 00 00 00 00 00 01 00 00. Masking sets the
    // top bit of the second byte, for example 0x7d becomes 0xfd, and appends the 4 key bytes.
    const Case cases[] = {
        { 0, bytes ({ 0x81, 0x00 }), bytes ({ 0x81, 0x80 }) + key },
        { 125, bytes ({ 0x81, 0x7d }), bytes ({ 0x81, 0xfd }) + key },
        { 126, bytes ({ 0x81, 0x7e, 0x00, 0x7e }), bytes ({ 0x81, 0xfe, 0x00, 0x7e }) + key },
        { 65535, bytes ({ 0x81, 0x7e, 0xff, 0xff }), bytes ({ 0x81, 0xfe, 0xff, 0xff }) + key },
        { 65536, bytes ({ 0x81, 0x7f, 0, 0, 0, 0, 0, 0x01, 0, 0 }), bytes ({ 0x81, 0xff, 0, 0, 0, 0, 0, 0x01, 0, 0 }) + key },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        EXPECT_EQ (headerOf (0x81, c.length, nullptr), c.unmasked);
        EXPECT_EQ (headerOf (0x81, c.length, &rfcKey), c.masked);

        for (const auto* header : { &c.unmasked, &c.masked })
        {
            Codec::Header parsed;
            const auto* raw = reinterpret_cast<const uint8_t*> (header->data());

            // The full header size follows from the second byte alone: 0xfe announces 2 + 2 length
            // bytes + 4 key bytes = 8.
            EXPECT_EQ (Codec::headerBytesAnnounced (raw[1]), header->size());
            ASSERT_EQ (Codec::parseHeader (raw, header->size(), parsed), header->size());
            EXPECT_EQ (parsed.payloadBytes, c.length);
            EXPECT_EQ (parsed.opcode, Codec::textFrame);
            EXPECT_TRUE (parsed.isFinal);
            // Compares addresses, so only the masked copy of each case may parse as masked.
            EXPECT_EQ (parsed.isMasked, header == &c.masked);

            if (parsed.isMasked)
            {
                EXPECT_EQ (parsed.maskingKey, rfcKey);
            }

            // One byte short of any form is not yet a header.
            for (size_t available = 0; available < header->size(); ++available)
                EXPECT_EQ (Codec::parseHeader (raw, available, parsed), 0u) << available << " bytes";
        }
    }
}

TEST (WebSocketFrameCodec, MaskingFollowsTheRfcExampleAndUndoesItself)
{
    // RFC 6455 section 5.7: a masked "Hello".
    EXPECT_EQ (frameOf (0x81, "Hello", &rfcKey), bytes ({ 0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58 }));
    // Unmasked, the length byte has no mask bit and the text follows as it is.
    EXPECT_EQ (frameOf (0x81, "Hello", nullptr), bytes ({ 0x81, 0x05 }) + "Hello");

    // The text is longer than the 4-byte key, so the key must repeat along it. XOR-ing twice with
    // the same key restores the text, and the first check shows the mask really changed it.
    std::string text = "a longer text than one key";
    Codec::applyMask (reinterpret_cast<uint8_t*> (text.data()), text.size(), rfcKey);
    EXPECT_NE (text, "a longer text than one key");
    Codec::applyMask (reinterpret_cast<uint8_t*> (text.data()), text.size(), rfcKey);
    EXPECT_EQ (text, "a longer text than one key");
}

TEST (WebSocketFrameCodec, EachSideReadsWhatItsRulesAllowAndRefusesFromTheHeaderAlone)
{
    struct Case
    {
        const char* name;
        std::string stream;
        Codec::ReadRules rules;
        Codec::ReadResult expected;
        std::string payload;
    };

    // 0x81 is a text frame with FIN set; 0x01 is the same without FIN.
    const auto maskedText = [] (const std::string& payload, bool isFinal = true)
    { return frameOf (isFinal ? 0x81 : 0x01, payload, &rfcKey); };

    const std::string largest (4096, 'l');
    const std::string tooLarge (4097, 't');

    // In the refused cases the stream may hold only a header, since nothing past the length may be
    // read. In the cut-short cases the stream ends inside a header part or the payload. The last
    // one keeps 9 of 11 bytes: 2 header, 4 key and only 3 of the 5 payload bytes.
    const Case cases[] = {
        { "masked text from a page", maskedText ("Hello"), serverSide, Codec::ReadResult::frame, "Hello" },
        { "payload at the size limit", maskedText (largest), serverSide, Codec::ReadResult::frame, largest },
        { "payload one byte above the limit", maskedText (tooLarge), serverSide, Codec::ReadResult::refused, {} },
        { "64-bit length far above the limit", headerOf (0x81, 0x7fffffffffffffffull, &rfcKey), serverSide, Codec::ReadResult::refused, {} },
        { "unmasked frame from a page", frameOf (0x81, "x", nullptr), serverSide, Codec::ReadResult::refused, {} },
        { "masked frame from a server", maskedText ("x"), clientSide, Codec::ReadResult::refused, {} },
        { "unmasked text from a server", frameOf (0x81, "{}", nullptr), clientSide, Codec::ReadResult::frame, "{}" },
        { "server text at its limit", headerOf (0x81, 262144, nullptr) + std::string (262144, 's'), clientSide, Codec::ReadResult::frame, std::string (262144, 's') },
        { "server text above its limit", headerOf (0x81, 262145, nullptr), clientSide, Codec::ReadResult::refused, {} },
        { "ping of 126 bytes from a page", frameOf (0x89, std::string (126, 'p'), &rfcKey), serverSide, Codec::ReadResult::refused, {} },
        { "fragmented ping from a page", frameOf (0x09, "p", &rfcKey), serverSide, Codec::ReadResult::refused, {} },
        { "ping of 126 bytes from a server is read", frameOf (0x89, std::string (126, 'p'), nullptr), clientSide, Codec::ReadResult::frame, std::string (126, 'p') },
        { "text without FIN is a whole frame", maskedText ("first", false), serverSide, Codec::ReadResult::frame, "first" },
        { "empty text", maskedText (""), serverSide, Codec::ReadResult::frame, "" },
        { "nothing at all", "", serverSide, Codec::ReadResult::readFailed, {} },
        { "one header byte", bytes ({ 0x81 }), serverSide, Codec::ReadResult::readFailed, {} },
        { "16-bit length cut short", bytes ({ 0x81, 0xfe, 0x00 }), serverSide, Codec::ReadResult::readFailed, {} },
        { "64-bit length cut short", bytes ({ 0x81, 0xff, 0, 0, 0, 0 }), serverSide, Codec::ReadResult::readFailed, {} },
        { "masking key cut short", bytes ({ 0x81, 0x85, 0x37, 0xfa }), serverSide, Codec::ReadResult::readFailed, {} },
        { "payload cut short", maskedText ("Hello").substr (0, 9), serverSide, Codec::ReadResult::readFailed, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StreamReader stream { c.stream };
        Codec::Header header;
        // Starts non-empty so the frame cases show that readFrame replaces the payload instead of
        // appending to it; the empty-text case must end with nothing.
        std::vector<uint8_t> payload { 'o', 'l', 'd' };

        ASSERT_EQ (Codec::readFrame (stream.reader(), c.rules, header, payload), c.expected);

        if (c.expected == Codec::ReadResult::frame)
        {
            EXPECT_EQ (std::string (payload.begin(), payload.end()), c.payload);
            // A frame read must take exactly its own bytes, no more and no fewer.
            EXPECT_EQ (stream.taken, c.stream.size());
        }

        if (c.expected == Codec::ReadResult::refused)
        {
            // Nothing after the length was taken: no key, no payload.
            const auto* raw = reinterpret_cast<const uint8_t*> (c.stream.data());
            // Expected bytes taken is the announced header size minus the key when masked. For the
            // 64-bit length header 0xff that is 2 + 8 + 4 - 4 = 10. This relies on header.isMasked
            // being filled in even when the frame is refused.
            EXPECT_EQ (stream.taken, Codec::headerBytesAnnounced (raw[1]) - (header.isMasked ? 4 : 0));
        }
    }
}

TEST (WebSocketFrameCodec, FramesBuiltByOneSideAreReadByTheOther)
{
    // Sizes on each side of the 125/126 and 65535/65536 length-form boundaries.
    for (const size_t size : { 0u, 1u, 125u, 126u, 65535u, 65536u })
    {
        SCOPED_TRACE (size);
        std::string payload (size, '\0');

        // i * 7 cast to char cycles through every byte value, zero and high bytes included.
        for (size_t i = 0; i < size; ++i)
            payload[i] = (char) (i * 7);

        const Codec::MaskingKey key { 0x01, 0x80, 0xfe, 0x7f };
        StreamReader stream { frameOf (0x82, payload, &key) };
        Codec::Header header;
        std::vector<uint8_t> read;

        // A limit of 65536 lets the largest size pass; 0x82 above is a final binary frame.
        ASSERT_EQ (Codec::readFrame (stream.reader(), { 65536, true, true }, header, read), Codec::ReadResult::frame);
        EXPECT_EQ (header.opcode, Codec::binaryFrame);
        EXPECT_EQ (std::string (read.begin(), read.end()), payload);
    }
}
