/*
 * Checks JsonText's writer against an exact layout and escaping, and its parser's depth limit,
 * including the scan that runs before parsing. Also checks SaturatingNumbers::toInt clamping any
 * var, text included, into the int range. Escaped text is parsed back to show that writing and
 * reading agree.
 */
#include "core/JsonText.h"
#include "core/SaturatingNumbers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvanta::core;

TEST (JsonText, WritesTheMultiLineLayoutByteForByte)
{
    // The DynamicObjects are given to vars, which hold them by reference count, so nothing is
    // deleted by hand.
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("b", juce::var (juce::Array<juce::var> { 1, "x" }));
    inner->setProperty ("empty", juce::var (juce::Array<juce::var>()));

    auto* outer = new juce::DynamicObject();
    outer->setProperty ("ok", false);
    outer->setProperty ("error", "Invalid JSON.");
    outer->setProperty ("nested", juce::var (inner));
    outer->setProperty ("none", juce::var());
    outer->setProperty ("ratio", 0.5);

    // Lines end in CRLF, each level indents by two spaces, and members keep the order they were
    // set in. An empty array stays as [] on its line, and a void var is written as null.
    const auto expected = juce::String ("{\r\n"
                                        "  \"ok\": false,\r\n"
                                        "  \"error\": \"Invalid JSON.\",\r\n"
                                        "  \"nested\": {\r\n"
                                        "    \"b\": [\r\n"
                                        "      1,\r\n"
                                        "      \"x\"\r\n"
                                        "    ],\r\n"
                                        "    \"empty\": []\r\n"
                                        "  },\r\n"
                                        "  \"none\": null,\r\n"
                                        "  \"ratio\": 0.5\r\n"
                                        "}");

    EXPECT_EQ (JsonText::toMultiLineText (juce::var (outer)), expected);
}

TEST (JsonText, EscapesEveryCharacterSoBrowsersAcceptIt)
{
    struct Case
    {
        juce::String text;
        const char* expected;
    };

    const Case cases[] = {
        { juce::String::charToString (7), "\"\\u0007\"" },
        { "quote \" backslash \\", "\"quote \\\" backslash \\\\\"" },
        { "\t\r\n\b\f", "\"\\t\\r\\n\\b\\f\"" },
        { juce::String::charToString (1), "\"\\u0001\"" },
        { juce::String::charToString (0x2212), "\"\\u2212\"" },
        { juce::String::charToString (0x1f3b9), "\"\xf0\x9f\x8e\xb9\"" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (JsonText::toMultiLineText (c.text), juce::String::fromUTF8 (c.expected));

        // Whatever is written reads back as the same text.
        juce::var parsed;
        // The written text is a bare string, so it is wrapped in an array to parse; depth 4 leaves
        // room for that one bracket.
        ASSERT_TRUE (JsonText::parse ("[" + JsonText::toMultiLineText (c.text) + "]", 4, parsed));
        EXPECT_EQ (parsed[0].toString(), c.text);
    }
}

TEST (JsonText, RefusesTextNestedDeeperThanTheLimit)
{
    auto nested = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };

    juce::var result;
    // 64 levels pass at limit 64 and 65 do not. A refused parse leaves result void even though the
    // previous call had filled it.
    EXPECT_TRUE (JsonText::parse (nested (64), 64, result));
    EXPECT_FALSE (JsonText::parse (nested (65), 64, result));
    EXPECT_TRUE (result.isVoid());

    // A hostile text far deeper than any stack could parse is refused before parsing.
    EXPECT_FALSE (JsonText::parse (juce::String::repeatedString ("{\"a\":", 200000), 512, result));

    // Brackets inside strings do not count, escaped quotes do not end a string.
    EXPECT_TRUE (JsonText::parse ("{\"a\": \"[[[[\\\"[[[[\"}", 1, result));
    // At limit 1 only the object counts; the brackets inside the string do not, and the escaped
    // quote stays in the value.
    EXPECT_EQ (result["a"].toString(), "[[[[\"[[[[");

    // The framework's parser reads single-quoted strings too; a double quote inside one must
    // not hide the brackets that follow it.
    const auto behindQuote = "['\"'," + nested (100) + "]";
    // If the depth scan took the double quote inside '"' as opening a string, the 100 levels after
    // it would be hidden from the count.
    EXPECT_FALSE (JsonText::parse (behindQuote, 64, result));
    // The single-quoted string holds [[[" and the double-quoted one holds ']]]. Both are skipped
    // by the depth count, so limit 1 passes.
    EXPECT_TRUE (JsonText::parse ("['[[[\"', \"']]]\"]", 1, result));

    EXPECT_FALSE (JsonText::parse ("{\"a\": ", 64, result));
    EXPECT_FALSE (JsonText::parse ("not json", 64, result));
}

TEST (SaturatingNumbers, ClampsToTheIntRange)
{
    constexpr auto maxInt = std::numeric_limits<int>::max();
    constexpr auto minInt = std::numeric_limits<int>::min();

    struct Case
    {
        juce::var value;
        int expected;
    };

    // Doubles truncate toward zero (64.9 to 64, -3.7 to -3) and NaN gives 0. Values past the int
    // range, whether doubles, int64s or text, stick at the nearest limit. Text gives the integer
    // at its start after spaces, or 0 if there is none.
    const Case cases[] = {
        { 1.0e20, maxInt },
        { -1.0e20, minInt },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
        { std::numeric_limits<double>::infinity(), maxInt },
        { 64.9, 64 },
        { -3.7, -3 },
        { (juce::int64) 5000000000LL, maxInt },
        { (juce::int64) -5000000000LL, minInt },
        { 42, 42 },
        { true, 1 },
        { "99999999999", maxInt },
        { "-99999999999", minInt },
        { "  12abc", 12 },
        { "+7", 7 }, // the framework reads UTF-8 text with the C library, which takes a plus sign
        { "abc", 0 },
        { juce::var(), 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString().toStdString());
        EXPECT_EQ (SaturatingNumbers::toInt (c.value), c.expected);
    }

    juce::var parsed;
    // 1e400 is past the double range and reads as infinity, so it clamps to the int maximum;
    // ±3000000000 clamp to the matching limit.
    ASSERT_TRUE (JsonText::parse ("[1e400, 3000000000, -3000000000]", 4, parsed));
    EXPECT_EQ (SaturatingNumbers::toInt (parsed[0]), maxInt);
    EXPECT_EQ (SaturatingNumbers::toInt (parsed[1]), maxInt);
    EXPECT_EQ (SaturatingNumbers::toInt (parsed[2]), minInt);
}
