/*
 * Turns raw bytes into the framework's text, with ill-formed UTF-8 and zero bytes replaced by
 * U+FFFD. It also checks bytes for well-formed UTF-8, replaces unwanted code points in an existing
 * text, and converts UTF-16 that carries a byte-order mark into UTF-8. The decoder and the checker
 * share wellFormedLength, which validates one multi-byte sequence from its lead byte and a
 * narrowed range for its second byte. The two replacement passes share withReplacementWhere, which
 * copies the text only when some character needs replacing.
 */
#include "Utf8Text.h"

#include <string>

namespace corvanta::core
{
namespace
{
// Appended whole in place of each ill-formed sequence or zero byte.
const char replacementCharacter[] = "\xef\xbf\xbd";

/** Length of the well-formed sequence that starts at bytes[0], or 0 when none does;
    in that case maximalPrefix is how many bytes one replacement character stands for.
*/
size_t wellFormedLength (const uint8_t* bytes, size_t available, size_t& maximalPrefix)
{
    const auto lead = bytes[0];
    maximalPrefix = 1;

    size_t length = 0;
    uint8_t secondLow = 0x80, secondHigh = 0xbf;

    // Leads C2 to DF start two-byte sequences, E0 to EF three and F0 to F4 four. C0 and C1 would
    // give overlong forms, F5 and above values past U+10FFFF, and 80 to BF are continuation bytes,
    // so none of these starts a sequence.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        length = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        length = 4;
    else
        return 0;

    // The second byte's range is narrowed for four leads. After E0 it must be A0 to BF (no
    // overlong form), after ED 80 to 9F (no surrogate), after F0 90 to BF (no overlong form), and
    // after F4 80 to 8F (nothing past U+10FFFF).
    if (lead == 0xe0)
        secondLow = 0xa0;
    else if (lead == 0xed)
        secondHigh = 0x9f;
    else if (lead == 0xf0)
        secondLow = 0x90;
    else if (lead == 0xf4)
        secondHigh = 0x8f;

    for (size_t i = 1; i < length; ++i)
    {
        // A sequence cut short by the end of the data is ill-formed; the bytes matched so far stay
        // counted in maximalPrefix.
        if (i >= available)
            return 0;

        const auto low = i == 1 ? secondLow : (uint8_t) 0x80;
        const auto high = i == 1 ? secondHigh : (uint8_t) 0xbf;

        if (bytes[i] < low || bytes[i] > high)
            return 0;

        // maximalPrefix grows only after a byte passes. For E2 82 41 it ends at 2, so E2 82 become
        // one U+FFFD and 41 is read next as ASCII.
        maximalPrefix = i + 1;
    }

    return length;
}

template <typename IsReplaced>
juce::String withReplacementWhere (const juce::String& text, IsReplaced isReplaced)
{
    auto t = text.getCharPointer();

    // Nearly every text is clean, and is given back without a copy.
    while (! t.isEmpty() && ! isReplaced (*t))
        ++t;

    if (t.isEmpty())
        return text;

    // Reached only when some character is replaced; the copy restarts from the beginning so that
    // the clean prefix is included.
    juce::String replaced;
    replaced.preallocateBytes (text.getNumBytesAsUTF8() + 4);

    for (auto c = text.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        replaced += isReplaced (character) ? (juce::juce_wchar) 0xfffd : character;
    }

    return replaced;
}
} // namespace

// Builds a byte string in which every byte belongs to a well-formed sequence, so fromUTF8 only
// ever sees valid UTF-8.
juce::String decodeUtf8WithReplacement (const void* data, size_t numberOfBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    std::string valid;
    valid.reserve (numberOfBytes);

    size_t position = 0;

    while (position < numberOfBytes)
    {
        const auto byte = bytes[position];

        if (byte >= 0x01 && byte <= 0x7f)
        {
            valid.push_back ((char) byte);
            ++position;
            continue;
        }

        // A zero byte would end the framework's text early, so it becomes U+FFFD like an
        // ill-formed byte.
        if (byte == 0)
        {
            valid += replacementCharacter;
            ++position;
            continue;
        }

        size_t maximalPrefix = 1;
        const auto length = wellFormedLength (bytes + position, numberOfBytes - position, maximalPrefix);

        if (length > 0)
        {
            valid.append (reinterpret_cast<const char*> (bytes + position), length);
            position += length;
        }
        else
        {
            valid += replacementCharacter;
            // Skips the whole maximal prefix. F0 9F 98 at the end of the data therefore gives one
            // U+FFFD, not three.
            position += maximalPrefix;
        }
    }

    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

// The same walk as the decoder, but the first zero byte or ill-formed sequence returns false.
// Empty input is true.
bool isWellFormedUtf8WithoutZeros (const void* data, size_t numberOfBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);

    for (size_t position = 0; position < numberOfBytes;)
    {
        if (bytes[position] == 0)
            return false;

        if (bytes[position] <= 0x7f)
        {
            ++position;
            continue;
        }

        size_t maximalPrefix = 1;
        const auto length = wellFormedLength (bytes + position, numberOfBytes - position, maximalPrefix);

        if (length == 0)
            return false;

        position += length;
    }

    return true;
}

juce::String withInvalidCodePointsReplaced (const juce::String& text)
{
    // The surrogates D800 to DFFF and values above 10FFFF are exactly the code points that are not
    // Unicode scalar values.
    return withReplacementWhere (text, [] (juce::juce_wchar c) { return (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff; });
}

juce::String withCharactersXmlRefusesReplaced (const juce::String& text)
{
    return withReplacementWhere (text, [] (juce::juce_wchar c)
    {
        // These are the ranges XML 1.0 allows. Surrogates fall in the gap between D7FF and E000,
        // and FFFE and FFFF in the gap between FFFD and 10000, so they are replaced along with the
        // other C0 controls.
        const auto isXmlCharacter = c == 0x9 || c == 0xa || c == 0xd
                                 || (c >= 0x20 && c <= 0xd7ff)
                                 || (c >= 0xe000 && c <= 0xfffd)
                                 || (c >= 0x10000 && c <= 0x10ffff);
        return ! isXmlCharacter;
    });
}

bool startsWithUtf16ByteOrderMark (const void* data, size_t numberOfBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    return numberOfBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
}

bool utf8FromUtf16WithByteOrderMark (const void* data, size_t numberOfBytes, std::string& utf8)
{
    // An odd byte count cannot be a whole number of 16-bit units.
    if (! startsWithUtf16ByteOrderMark (data, numberOfBytes) || numberOfBytes % 2 != 0)
        return false;

    const auto* bytes = static_cast<const uint8_t*> (data);
    const auto littleEndian = bytes[0] == 0xff;
    const auto unitAt = [bytes, littleEndian] (size_t position)
    {
        return littleEndian ? (uint32_t) (bytes[position] | (bytes[position + 1] << 8))
                            : (uint32_t) ((bytes[position] << 8) | bytes[position + 1]);
    };

    utf8.clear();
    utf8.reserve (numberOfBytes);

    // Starts at 2, so the mark itself is not copied into the output.
    for (size_t position = 2; position < numberOfBytes; position += 2)
    {
        auto codePoint = unitAt (position);

        // A low surrogate with no high one before it is ill-formed.
        if (codePoint >= 0xdc00 && codePoint <= 0xdfff)
            return false;

        if (codePoint >= 0xd800 && codePoint <= 0xdbff)
        {
            // A high surrogate takes the next unit as its low half. D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            position += 2;

            if (position >= numberOfBytes)
                return false;

            const auto low = unitAt (position);

            if (low < 0xdc00 || low > 0xdfff)
                return false;

            codePoint = 0x10000 + ((codePoint - 0xd800) << 10) + (low - 0xdc00);
        }

        // Standard UTF-8 in one to four bytes, chosen by the size of the code point; a zero unit
        // takes the one-byte branch.
        if (codePoint < 0x80)
        {
            utf8.push_back ((char) codePoint);
        }
        else if (codePoint < 0x800)
        {
            utf8.push_back ((char) (0xc0 | (codePoint >> 6)));
            utf8.push_back ((char) (0x80 | (codePoint & 0x3f)));
        }
        else if (codePoint < 0x10000)
        {
            utf8.push_back ((char) (0xe0 | (codePoint >> 12)));
            utf8.push_back ((char) (0x80 | ((codePoint >> 6) & 0x3f)));
            utf8.push_back ((char) (0x80 | (codePoint & 0x3f)));
        }
        else
        {
            utf8.push_back ((char) (0xf0 | (codePoint >> 18)));
            utf8.push_back ((char) (0x80 | ((codePoint >> 12) & 0x3f)));
            utf8.push_back ((char) (0x80 | ((codePoint >> 6) & 0x3f)));
            utf8.push_back ((char) (0x80 | (codePoint & 0x3f)));
        }
    }

    return true;
}
} // namespace corvanta::core
