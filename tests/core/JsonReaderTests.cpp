// The program's JSON readers against the framework's parser that they replace: the same values,
// the same refusals, except where the framework's parser was at fault.

#include "core/FlatJsonObject.h"
#include "core/JsonText.h"
#include "support/JsonCorpus.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvanta::core;
namespace JsonCorpus = corvanta::test::JsonCorpus;

namespace
{
// Depth limit for every reader call in this file; the nesting tests below sit on either side of
// it.
constexpr int depthLimit = 64;
} // namespace

TEST (JsonReaderDifferential, ReadsEveryGeneratedTextAsTheFrameworksParserDid)
{
    // A fixed seed gives the same corpus on every run, so a failing text in the trace can be
    // reproduced.
    juce::Random random (20261212);
    int compared = 0, accepted = 0;

    for (int i = 0; i < 6000; ++i)
    {
        auto text = "{\"v\":" + JsonCorpus::makeValue (random, 4) + ",\"w\":" + JsonCorpus::makeValue (random, 2) + "}";

        // The branches are tried in order, so a multiple of 3 is mutated even when it is also a
        // multiple of 7 or 11; i = 21 is mutated, not nested. nextInt (8) gives 0 to 7, so nesting
        // is 60 to 67 levels, either side of 64. Wrapping in an array with trailing text tests
        // what follows the value.
        if (i % 3 == 0)
            text = JsonCorpus::mutate (random, text);
        else if (i % 7 == 0)
            text = JsonCorpus::nest (text, 60 + random.nextInt (8));
        else if (i % 11 == 0)
            text = "[" + text + "] trailing";

        const auto juceText = juce::String::fromUTF8 (text.data(), (int) text.size());

        // Texts the framework's parser cannot be run on are skipped and are not counted as
        // compared.
        if (! JsonCorpus::isSafeForTheFrameworksParser (juceText))
            continue;

        SCOPED_TRACE (text);
        juce::var expected, actual;
        const auto expectedOk = JsonCorpus::parseWithTheFramework (juceText, depthLimit, expected);
        // The verdicts must match first. sameValue then compares the values, and on failure the
        // new reader's value is printed.
        ASSERT_EQ (JsonText::parse (juceText, depthLimit, actual), expectedOk);
        ASSERT_TRUE (JsonCorpus::sameValue (actual, expected)) << JsonText::toMultiLineText (actual);

        ++compared;
        accepted += expectedOk ? 1 : 0;
    }

    // Both accepted and refused texts were compared in numbers.
    EXPECT_GT (compared, 5000);
    // These floors make sure the corpus exercises both acceptance and refusal, not mostly one of
    // them.
    EXPECT_GT (accepted, 1000);
    EXPECT_GT (compared - accepted, 1000);
}

// 18446744073709551623 is 2^64 + 7, which wrapping modulo 2^64 would read as 7.
// 9223372036854775808 is one past the int64 maximum. -9223372036854775808 is the int64 minimum
// itself and stays exact.
TEST (JsonReader, NumbersPastThe64BitRangeSaturateInsteadOfWrapping)
{
    struct Case
    {
        const char* text;
        juce::int64 expected;
    };

    const Case cases[] = {
        { "[18446744073709551623]", std::numeric_limits<juce::int64>::max() },
        { "[-18446744073709551623]", std::numeric_limits<juce::int64>::min() },
        { "[9223372036854775808]", std::numeric_limits<juce::int64>::max() },
        { "[-9223372036854775808]", std::numeric_limits<juce::int64>::min() },
        { "[9223372036854775807]", std::numeric_limits<juce::int64>::max() },
        { "[99999999999999999999999999999999999999]", std::numeric_limits<juce::int64>::max() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::var parsed;
        ASSERT_TRUE (JsonText::parse (c.text, depthLimit, parsed));
        ASSERT_TRUE (parsed[0].isInt64());
        EXPECT_EQ ((juce::int64) parsed[0], c.expected);

        FlatJsonObject object;
        // Strips the brackets from the case text, so "[123]" becomes the member {"number":123}.
        const auto member = juce::String ("{\"number\":") + juce::String (c.text).substring (1).dropLastCharacters (1) + "}";
        ASSERT_TRUE (object.parse (member, depthLimit));
        // getInt clamps the same number to int, so its sign alone decides between the two int
        // limits.
        EXPECT_EQ (object.getInt ("number"), c.expected > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min());
    }
}

TEST (JsonReader, ExponentsOfAnyLengthSaturateInsteadOfWrapping)
{
    // The framework reads an exponent into an int, which wrapped on long runs of digits:
    // 6e4294967296 read as 6.
    struct Case
    {
        const char* number;
        double expected;
        int asInt;
    };

    const auto infinity = std::numeric_limits<double>::infinity();
    // "6e-4294967296" underflows to 0. The leading zeros in "2.5e000000000000001" leave an
    // exponent of 1, giving 25. 1e308 is a finite double but past the int range.
    const Case cases[] = {
        { "6e4294967296", infinity, std::numeric_limits<int>::max() },
        { "-6e4294967296", -infinity, std::numeric_limits<int>::min() },
        { "6E+0004294967296", infinity, std::numeric_limits<int>::max() },
        { "6e-4294967296", 0.0, 0 },
        { "1.5e99999999999999999999", infinity, std::numeric_limits<int>::max() },
        { "2.5e000000000000001", 25.0, 25 },
        { "1e308", 1e308, std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.number);
        juce::var parsed;
        ASSERT_TRUE (JsonText::parse (juce::String ("[") + c.number + "]", depthLimit, parsed));
        EXPECT_EQ ((double) parsed[0], c.expected);

        FlatJsonObject object;
        ASSERT_TRUE (object.parse (juce::String ("{\"number\":") + c.number + "}", depthLimit));
        EXPECT_EQ (object.getInt ("number"), c.asInt);
    }
}

TEST (JsonReader, AMinusMustBeFollowedByADigit)
{
    // The framework's parser took the next character, whatever it was, as a digit: "-x" read as
    // -72, and a minus at the end read past the text.
    for (const auto* text : { "{\"a\":-x}", "{\"a\":-}", "{\"a\":-", "[-]", "[- ,1]", "[-\"5\"]" })
    {
        SCOPED_TRACE (text);
        juce::var parsed;
        // Each text puts something other than a digit after the minus: a letter, a closing brace,
        // the end of the text, a closing bracket, a comma after a space, or a quote. Both readers
        // must refuse every one.
        EXPECT_FALSE (JsonText::parse (text, depthLimit, parsed));
        EXPECT_FALSE (FlatJsonObject().parse (text, depthLimit));
    }

    juce::var parsed;
    // Whitespace between the minus and its digits is accepted: "- 5" reads as -5 and "-\t2.5" as
    // -2.5.
    ASSERT_TRUE (JsonText::parse ("[- 5, -\t2.5]", depthLimit, parsed));
    EXPECT_EQ ((int) parsed[0], -5);
    EXPECT_EQ ((double) parsed[1], -2.5);
}

TEST (JsonReader, AnEscapedSurrogatePairIsTheOneCharacterItEncodes)
{
    // As Python's json module writes every character beyond U+FFFF, and any client may.
    struct Case
    {
        const char* what;
        const char* escaped;
        const char* utf8; // nullptr: refused
    };

    // A half without its partner becomes one replacement character and reading goes on. With a
    // high half repeated, only the second pairs with the low half. Only an escape with fewer than
    // four hex digits refuses the whole text.
    const Case cases[] = {
        { "pair", "\\ud83e\\udd41 Fill", "\xf0\x9f\xa5\x81 Fill" },
        { "pair in capitals", "\\uD834\\uDD1E", "\xf0\x9d\x84\x9e" },
        { "lone high half at the end", "x\\ud83e", "x\xef\xbf\xbd" },
        { "lone low half", "\\udd41x", "\xef\xbf\xbdx" },
        { "high half before a plain character", "\\ud83ex", "\xef\xbf\xbdx" },
        { "high half before another escape", "\\ud83e\\u00e9\\n", "\xef\xbf\xbd\xc3\xa9\n" },
        { "high half twice, then its partner", "\\ud83e\\ud83e\\udd41", "\xef\xbf\xbd\xf0\x9f\xa5\x81" },
        { "halves in the wrong order", "\\udd41\\ud83e", "\xef\xbf\xbd\xef\xbf\xbd" },
        { "high half before a broken escape", "\\ud83e\\udd4", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto text = juce::String ("{\"name\":\"") + c.escaped + "\"}";

        juce::var parsed;
        FlatJsonObject object;
        // Both readers must give the same verdict, and when they accept, the same UTF-8 bytes.
        ASSERT_EQ (JsonText::parse (text, depthLimit, parsed), c.utf8 != nullptr);
        ASSERT_EQ (object.parse (text, depthLimit), c.utf8 != nullptr);

        if (c.utf8 == nullptr)
            continue;

        EXPECT_EQ (std::string (parsed["name"].toString().toRawUTF8()), c.utf8);
        EXPECT_EQ (object.find ("name")->text, c.utf8);
    }
}

TEST (FlatJsonObject, ConvertsMembersAsTheFrameworksConversionsDo)
{
    FlatJsonObject object;
    // "twice" appears twice and the later value wins. 'single' is single-quoted, yet it is
    // accepted as a value.
    ASSERT_TRUE (object.parse (R"({"null":null,"yes":true,"no":false,"int":60,"wide":5000000000,"fraction":99.9,"negative":-2.7,
                                   "text":" 12abc","word":"True","exponent":1e300,"object":{"a":[1,{"b":2}]},"array":[1,2],
                                   "twice":1,"twice":"second","quoted":'single'})", depthLimit));

    struct Case
    {
        const char* name;
        const char* text;
        int integer;
        bool boolean;
    };

    // Strings convert as the framework's var does. A text is true when its leading integer is not
    // zero or it reads true in any case, so " 12abc" and "True" are true and "second" is false.
    // Objects and arrays give empty text, 0 and true. Null and missing members both give empty
    // text, 0 and false.
    const Case cases[] = {
        { "missing",  "",           0,          false },
        { "null",     "",           0,          false },
        { "yes",      "1",          1,          true },
        { "no",       "0",          0,          false },
        { "int",      "60",         60,         true },
        { "wide",     "5000000000", 2147483647, true },
        { "fraction", "99.90000000000001", 99,  true }, // the framework's own text for 99.9
        { "negative", "-2.7",       -2,         true },
        { "text",     " 12abc",     12,         true },
        { "word",     "True",       0,          true },
        { "exponent", "1.0e300",    2147483647, true },
        { "object",   "",           0,          true },
        { "array",    "",           0,          true },
        { "twice",    "second",     0,          false },
        { "quoted",   "single",     0,          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (object.getText (c.name), juce::String (c.text));
        EXPECT_EQ (object.getInt (c.name), c.integer);
        EXPECT_EQ (object.getBool (c.name), c.boolean);
        // This also holds for "missing", so an absent member compares equal to the empty text.
        EXPECT_EQ (object.hasText (c.name, c.text), true);
    }

    EXPECT_TRUE (object.isContainer ("object"));
    EXPECT_TRUE (object.isContainer ("array"));
    EXPECT_FALSE (object.isContainer ("text"));
    // has tells an absent member apart from one that is present with a null value.
    EXPECT_FALSE (object.has ("missing"));
    EXPECT_TRUE (object.has ("null"));
}

TEST (FlatJsonObject, RefusesWhatIsNotOneObject)
{
    for (const auto* text : { "", "  ", "[1]", "\"midi\"", "not json", "{\"a\":1", "{\"\":1}", "{'a':1}", "{\"a\" 1}" })
    {
        // Refused: empty and blank texts, a top-level array or string, plain words, an object left
        // open, an empty name, a single-quoted name and a missing colon.
        SCOPED_TRACE (text);
        EXPECT_FALSE (FlatJsonObject().parse (text, depthLimit));
    }

    // Deeper than the limit anywhere in the text, even after the object, as for every reader.
    const auto deep = JsonCorpus::nest ("1", 65);
    // The object counts as a level: 65 nested levels inside it make 66 and are refused, while 63
    // inside it make exactly 64 and pass.
    EXPECT_FALSE (FlatJsonObject().parse ("{\"a\":" + deep + "}", depthLimit));
    EXPECT_FALSE (FlatJsonObject().parse ("{\"a\":1} " + deep, depthLimit));
    EXPECT_TRUE (FlatJsonObject().parse ("{\"a\":" + JsonCorpus::nest ("1", 63) + "}", depthLimit));
    // A trailing comma inside the object and text after it are both tolerated.
    EXPECT_TRUE (FlatJsonObject().parse ("{\"a\":1,} trailing", depthLimit));
}
