/*
 * Checks the SHA-1 digest function against known digests, including the empty message, a
 * million-byte message and each length where the final padding changes shape. It also checks the
 * 32-bit left rotation and the WebSocket accept value and 101 reply built from a client key.
 */
#include "web/server/Sha1.h"
#include "web/server/WebSocketSession.h"

#include <gtest/gtest.h>

using namespace corvanta::web;

namespace
{
// Turns the 20 digest bytes into one hex string with no separators (group size 0), the same form
// as the expected digests.
std::string toHex (const std::array<uint8_t, 20>& digest)
{
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0).toStdString();
}
} // namespace

TEST (Sha1, MatchesTheStandardsTestVectors)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };

    const Case cases[] = {
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        // 56 bytes: the length no longer fits the first padding block.
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
          "a49b2446a02c645bf419f995b67091253a04a259" },
        { std::string (1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
    };

    for (const auto& c : cases)
    {
        // Only the first 60 characters go into the trace, so the million-byte case does not flood
        // a failure message.
        SCOPED_TRACE (c.message.substr (0, 60));
        EXPECT_EQ (toHex (sha1Digest (c.message.data(), c.message.size())), c.digest);
    }
}

TEST (Sha1, AgreesWithAnIndependentDigestAtEveryPaddingBoundary)
{
    // Lengths around 55, 56, 63, 64 and 119/120 bytes exercise each padding branch; the
    // digests were computed with Python's hashlib.
    struct Case
    {
        size_t length;
        const char* digest;
    };

    // At 55 bytes the 0x80 marker and the 8-byte length still fit in one 64-byte block; at 56 the
    // length spills into a second block, and 119/120 repeat that split one block later.
    const Case cases[] = {
        { 55, "c1c8bbdc22796e28c0e15163d20899b65621d65a" },
        { 56, "c2db330f6083854c99d4b5bfb6e8f29f201be699" },
        { 63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5" },
        { 64, "0098ba824b5c16427bd7a1122a5a442a25ec644d" },
        { 119, "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56" },
        { 120, "f34c1488385346a55709ba056ddd08280dd4c6d6" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        const std::string message (c.length, 'a');
        EXPECT_EQ (toHex (sha1Digest (message.data(), message.size())), c.digest);
    }
}

TEST (Sha1, RotateLeft32WrapsTheHighBitsAround)
{
    // Bits that leave the top come back at the bottom: 0x80000001 rotated by 1 moves bit 31 to bit
    // 0 and bit 0 to bit 1, giving 3.
    EXPECT_EQ (rotateLeft32 (0x80000001u, 1), 0x00000003u);
    EXPECT_EQ (rotateLeft32 (0x12345678u, 8), 0x34567812u);
    EXPECT_EQ (rotateLeft32 (0xf0000000u, 4), 0x0000000fu);
}

TEST (WebSocketHandshake, TheProtocolsOwnExampleKeyGivesItsAcceptValue)
{
    EXPECT_EQ (makeWebSocketAcceptValue ("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST (WebSocketHandshake, ReplyIsTheSwitchingProtocolsTextAndNothingElse)
{
    HttpRequest request;
    // The key header name is lower case, its value is padded with spaces and the last header has
    // no line ending, so the reply builder must match the name case-insensitively and trim the
    // value to get the expected accept value.
    request.headers = "GET /ws HTTP/1.1\r\nHost: x\r\nsec-websocket-key:   dGhlIHNhbXBsZSBub25jZQ==  \r\nSec-WebSocket-Version: 13";

    EXPECT_EQ (makeWebSocketHandshakeResponse (request),
               "HTTP/1.1 101 Switching Protocols\r\n"
               "Upgrade: websocket\r\n"
               "Connection: Upgrade\r\n"
               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}
