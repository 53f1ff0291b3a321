/*
 * Computes SHA-1 of a byte range. The input is taken in 64-byte blocks, each folded into five
 * 32-bit state words by processBlock. The last partial block is padded into one or two more
 * blocks. The state is then written out big-endian as 20 bytes. The MemoryBlock overload passes
 * its data and size to the pointer version.
 */
#include "Sha1.h"

namespace corvanta::web
{
namespace
{
uint32_t readBigEndian32 (const uint8_t* bytes) noexcept
{
    return ((uint32_t) bytes[0] << 24) | ((uint32_t) bytes[1] << 16) | ((uint32_t) bytes[2] << 8) | (uint32_t) bytes[3];
}

// Expands the 16 big-endian message words to 80, runs 80 rounds over copies of the state, then
// adds the result back into hash. Because hash carries the state from block to block, blocks must
// be processed in input order.
void processBlock (const uint8_t* block, uint32_t (&hash)[5]) noexcept
{
    uint32_t schedule[80];

    for (int t = 0; t < 16; ++t)
        schedule[t] = readBigEndian32 (block + 4 * t);

    for (int t = 16; t < 80; ++t)
        schedule[t] = rotateLeft32 (schedule[t - 3] ^ schedule[t - 8] ^ schedule[t - 14] ^ schedule[t - 16], 1);

    auto a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];

    for (int t = 0; t < 80; ++t)
    {
        uint32_t f, k;

        // The 80 rounds fall into four groups of 20 chosen by t, each with its own mixing function
        // f and constant k.
        if (t < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5a827999u;
        }
        else if (t < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ed9eba1u;
        }
        else if (t < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdcu;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xca62c1d6u;
        }

        const auto temp = rotateLeft32 (a, 5) + f + e + k + schedule[t];
        e = d;
        d = c;
        c = rotateLeft32 (b, 30);
        b = a;
        a = temp;
    }

    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
}
} // namespace

std::array<uint8_t, 20> sha1Digest (const void* data, size_t numberOfBytes)
{
    uint32_t hash[5] = { 0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u };

    const auto* bytes = static_cast<const uint8_t*> (data);
    size_t remaining = numberOfBytes;

    while (remaining >= 64)
    {
        processBlock (bytes, hash);
        bytes += 64;
        remaining -= 64;
    }

    // Padding: a one bit, zeros, and the message length in bits as a 64-bit big-endian number.
    uint8_t tail[128] = {};
    std::memcpy (tail, bytes, remaining);
    tail[remaining] = 0x80;

    // The marker byte plus the 8-byte length must fit after the remaining bytes. With 55 left, 55
    // + 1 + 8 = 64 fits one block. With 60 left, 60 + 1 + 8 = 69 does not, so a second block is
    // used and the length goes at its end.
    const size_t tailLength = remaining < 56 ? 64 : 128;
    // Counts the whole input, not only the tail, and is stored big-endian in the tail's last eight
    // bytes.
    const uint64_t bitLength = (uint64_t) numberOfBytes * 8u;

    for (int i = 0; i < 8; ++i)
        tail[tailLength - 1 - (size_t) i] = (uint8_t) (bitLength >> (8 * i));

    processBlock (tail, hash);

    if (tailLength == 128)
        processBlock (tail + 64, hash);

    std::array<uint8_t, 20> digest {};

    // Each state word becomes four digest bytes, most significant first.
    for (int i = 0; i < 5; ++i)
    {
        digest[(size_t) (4 * i)] = (uint8_t) (hash[i] >> 24);
        digest[(size_t) (4 * i + 1)] = (uint8_t) (hash[i] >> 16);
        digest[(size_t) (4 * i + 2)] = (uint8_t) (hash[i] >> 8);
        digest[(size_t) (4 * i + 3)] = (uint8_t) hash[i];
    }

    return digest;
}

std::array<uint8_t, 20> sha1Digest (const juce::MemoryBlock& bytes)
{
    return sha1Digest (bytes.getData(), bytes.getSize());
}
} // namespace corvanta::web
