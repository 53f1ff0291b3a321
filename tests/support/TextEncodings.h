#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace corvanta::test
{
/** The text in UTF-16, little- or big-endian, optionally with its byte-order mark in front,
    as Windows' Notepad saves "Unicode" and "Unicode big endian". */
inline juce::MemoryBlock utf16Bytes (const juce::String& text, bool littleEndian, bool withByteOrderMark = true)
{
    juce::MemoryOutputStream out;
    const auto writeUnit = [&out, littleEndian] (juce::uint16 unit)
    {
        if (littleEndian)
            out.writeShort ((short) unit);
        else
            out.writeShortBigEndian ((short) unit);
    };

    if (withByteOrderMark)
        writeUnit (0xfeff);

    for (auto character = text.getCharPointer(); ! character.isEmpty();)
    {
        const auto codePoint = (juce::uint32) character.getAndAdvance();

        if (codePoint >= 0x10000)
        {
            writeUnit ((juce::uint16) (0xd800 + ((codePoint - 0x10000) >> 10)));
            writeUnit ((juce::uint16) (0xdc00 + ((codePoint - 0x10000) & 0x3ff)));
        }
        else
        {
            writeUnit ((juce::uint16) codePoint);
        }
    }

    return out.getMemoryBlock();
}

/** The code points as a text, one character each, whatever they are (U+0001, U+FFFF). */
inline juce::String textOfCodePoints (const std::u32string& codePoints)
{
    juce::String text;

    for (auto c : codePoints)
        text += (juce::juce_wchar) c;

    return text;
}
} // namespace corvanta::test
