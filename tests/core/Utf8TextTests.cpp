/*
 * Tests the program's UTF-8 helpers: decoding raw bytes with replacement characters, converting
 * UTF-16 that starts with a byte order mark into UTF-8, and replacing code points that are not
 * characters in a framework string. Each case gives its input bytes and the exact result expected.
 */
#include "core/Utf8Text.h"

#include <gtest/gtest.h>

using namespace corvanta::core;

TEST (Utf8Text, IllFormedSequencesBecomeReplacementCharactersAsBrowsersDecodeThem)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::u32string expected;
    };

    const char32_t r = 0xfffd;

    // The number of replacement characters follows the case names. A byte that cannot start a
    // character costs one each, so the overlong pair gives two, the surrogate half three and the
    // sequence beyond U+10FFFF four. A character cut short gives one for its whole prefix.
    const Case cases[] = {
        { "ascii", "note", U"note" },
        { "two, three and four byte characters", "\xc3\xa9\xe2\x88\x92\xf0\x9f\x8e\xb9", U"\u00e9\u2212\U0001f3b9" },
        { "lone continuation byte", "a\x80" "b", { 'a', r, 'b' } },
        { "overlong encoding of slash", "\xc0\xaf", { r, r } },
        { "lead byte that can never start a character", "\xff" "A", { r, 'A' } },
        { "three-byte character cut short", "\xe2\x88" "A", { r, 'A' } },
        { "four-byte character cut short at the end", "A\xf0\x9f\x8e", { 'A', r } },
        { "surrogate half", "\xed\xa0\x80", { r, r, r } },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", { r, r, r, r } },
        { "zero byte, at which framework text would end", std::string ("a\0b", 3), { 'a', r, 'b' } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The size is passed explicitly, so the zero byte in the last case is read as data rather
        // than ending the input.
        const auto text = decodeUtf8WithReplacement (c.bytes.data(), c.bytes.size());

        std::u32string decoded;
        // Collects code points up to the string's terminator. A zero left in the output would end
        // this loop early, so the zero-byte case also shows it was replaced.
        for (auto t = text.getCharPointer(); ! t.isEmpty();)
            decoded.push_back ((char32_t) t.getAndAdvance());

        EXPECT_EQ (decoded, c.expected);
        // For every input the result must be well-formed UTF-8.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()));
    }
}

TEST (Utf8Text, Utf16WithItsByteOrderMarkBecomesTheSameTextInUtf8)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool wellFormed;
        std::string expected;
    };

    // The result is true only with a mark, an even number of bytes and properly paired surrogates.
    // A zero code unit is kept as a zero byte, and refusing it is left to the caller.
    const Case cases[] = {
        { "little-endian", std::string ("\xff\xfe" "a\0\xe9\0\x12\x22", 8), true, "a\xc3\xa9\xe2\x88\x92" },
        { "big-endian", std::string ("\xfe\xff\0a\0\xe9\x22\x12", 8), true, "a\xc3\xa9\xe2\x88\x92" },
        { "surrogate pair", std::string ("\xff\xfe\x3c\xd8\xb9\xdf", 6), true, "\xf0\x9f\x8e\xb9" },
        { "mark alone", "\xff\xfe", true, "" },
        { "zero stays zero, for the reader to refuse", std::string ("\xff\xfe\0\0", 4), true, std::string ("\0", 1) },
        { "no mark", std::string ("a\0b\0", 4), false, "" },
        { "odd number of bytes", std::string ("\xff\xfe" "a\0b", 5), false, "" },
        { "high surrogate at the end", std::string ("\xff\xfe\x3c\xd8", 4), false, "" },
        { "high surrogate before a plain character", std::string ("\xff\xfe\x3c\xd8" "a\0", 6), false, "" },
        { "low surrogate alone", std::string ("\xff\xfe\xb9\xdf", 4), false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::string utf8;
        EXPECT_EQ (utf8FromUtf16WithByteOrderMark (c.bytes.data(), c.bytes.size(), utf8), c.wellFormed);

        // The output is compared only when the conversion succeeded; after a refusal its contents
        // are not checked.
        if (c.wellFormed)
        {
            EXPECT_EQ (utf8, c.expected);
        }
    }
}

TEST (Utf8Text, CodePointsThatAreNoCharactersAreReplacedAndEverythingElseKept)
{
    // Made as the framework makes text of a file name's bytes, which it does not check.
    const auto fromBytes = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };

    struct Case
    {
        const char* what;
        juce::String text;
        juce::String expected;
    };

    // Replacement works per code point of the string as held. The bytes beyond U+10FFFF become one
    // replacement character here, where the decoder above gave four. Each surrogate half stored on
    // its own becomes one, even when a high and a low half stand together.
    const Case cases[] = {
        { "plain text", "Fill 1", "Fill 1" },
        { "valid text of every length", fromBytes ("\xc3\xa9\xe2\x86\x93\xf0\x9f\xa5\x81\xef\xbf\xbe"), fromBytes ("\xc3\xa9\xe2\x86\x93\xf0\x9f\xa5\x81\xef\xbf\xbe") },
        { "lone high half", fromBytes ("/home/\xed\xa0\x80/x"), fromBytes ("/home/\xef\xbf\xbd/x") },
        { "pair of halves, each on its own", fromBytes ("\xed\xa0\xbe\xed\xb6\x81 Fill"), fromBytes ("\xef\xbf\xbd\xef\xbf\xbd Fill") },
        { "beyond U+10FFFF", fromBytes ("a\xf4\x90\x80\x80"), fromBytes ("a\xef\xbf\xbd") },
        { "empty", {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Compared as std::string, so the exact UTF-8 bytes must match.
        const auto valid = withInvalidCodePointsReplaced (c.text);
        EXPECT_EQ (std::string (valid.toRawUTF8()), std::string (c.expected.toRawUTF8()));
    }
}
