#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace corvanta::web
{
/** The 32-bit left rotation that SHA-1 is built on. */
constexpr uint32_t rotateLeft32 (uint32_t value, int bits) noexcept
{
    return (value << bits) | (value >> (32 - bits));
}

/** SHA-1 of the given bytes, as FIPS 180-4 defines it. The framework has none, and the
    WebSocket handshake needs it (it is not used for anything that must be secure).
*/
std::array<uint8_t, 20> sha1Digest (const void* data, size_t numberOfBytes);

std::array<uint8_t, 20> sha1Digest (const juce::MemoryBlock& bytes);
} // namespace corvanta::web
