#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace corvanta::core
{
/** Decodes UTF-8 from the network. Every ill-formed sequence becomes one U+FFFD, as
    browsers decode it (the longest valid beginning of a sequence is replaced as a
    whole), and so does a zero byte, at which the framework's text would otherwise end.
    The framework's own decoding assumes valid input and may read past the end of
    a sequence that is cut short.
*/
juce::String decodeUtf8WithReplacement (const void* data, size_t numberOfBytes);

/** True when every byte belongs to a well-formed UTF-8 sequence and none is zero. */
bool isWellFormedUtf8WithoutZeros (const void* data, size_t numberOfBytes);

/** The text with each code point that is no Unicode scalar value replaced by U+FFFD: a
    surrogate, or a value past U+10FFFF, both of which the framework's decoding lets through
    (a file name made of such bytes, a half of a surrogate pair). No file format can hold them,
    so every text the program writes goes through this first. The text itself when it has none.
*/
juce::String withInvalidCodePointsReplaced (const juce::String& text);

/** The text with each code point that XML 1.0 allows nowhere, not even as a character
    reference, replaced by U+FFFD: the control characters other than tab, line feed and
    carriage return, U+FFFE and U+FFFF, and whatever withInvalidCodePointsReplaced replaces.
    U+007F and the other C1 controls are XML characters and stay. The text itself when it
    has none.
*/
juce::String withCharactersXmlRefusesReplaced (const juce::String& text);

/** True when the bytes begin with a UTF-16 byte-order mark: FF FE (little-endian) or FE FF (big-endian). */
bool startsWithUtf16ByteOrderMark (const void* data, size_t numberOfBytes);

/** The same text in UTF-8, without the mark, of bytes that begin with a UTF-16 byte-order mark.
    False when they are not well-formed UTF-16: no mark, an odd number of bytes, or a surrogate
    half without its partner. Zero code units stay zero bytes.
*/
bool utf8FromUtf16WithByteOrderMark (const void* data, size_t numberOfBytes, std::string& utf8);
} // namespace corvanta::core
