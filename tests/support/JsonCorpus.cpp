/*
 * Builds JSON texts for tests and checks them against juce::JSON. The texts come from a fixed list
 * of scalars, random nested values, objects padded with random white space, deep nestings and
 * random edits. isSafeForTheFrameworksParser refuses texts with very long digit runs or a stray
 * minus. parseWithTheFramework parses under a depth limit and decodes surrogate halves. sameValue
 * compares two results by exact type and value.
 */
#include "JsonCorpus.h"

#include "core/JsonText.h"

#include <cmath>

namespace corvanta::test::JsonCorpus
{
namespace
{
std::string pick (juce::Random& random, const std::vector<std::string>& choices)
{
    // nextInt(n) gives 0 to n-1, so choices must not be empty.
    return choices[(size_t) random.nextInt ((int) choices.size())];
}

std::string whiteSpace (juce::Random& random)
{
    // Three of the six entries are empty, so half of the ordinary picks add no white space.
    static const std::vector<std::string> spaces { "", "", "", " ", "\r\n  ", "\t" };

    // Spaces beyond ASCII are white space to the framework only where the C library says so.
    if (random.nextInt (500) == 0)
        return random.nextBool() ? "\xc2\xa0" : "\xe2\x80\x83";

    return pick (random, spaces);
}

/** Whether a byte starts a character (it is not the continuation of one beyond ASCII). */
bool startsCharacter (const std::string& text, size_t at)
{
    // Continuation bytes have the form 10xxxxxx, so the 0xc0 mask gives 0x80 only for them; a
    // position at or past the end counts as a start.
    return at >= text.size() || ((unsigned char) text[at] & 0xc0) != 0x80;
}

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }
} // namespace

const std::vector<std::string>& scalars()
{
    // The numbers include values on either side of the 32-bit integer limits and the 64-bit
    // maximum.
    static const std::vector<std::string> values {
        "null", "true", "false",
        "0", "1", "-1", "7", "60", "127", "128", "200", "-63", "-64", "64", "16", "17",
        "1.5", "-2.7", "99.9", "0.0", "-0.0", "1e2", "1E2", "2.5e1", "1e300", "-1e300", "1e-7", "007", "- 5", "-\t3",
        "2147483647", "2147483648", "-2147483648", "-2147483649", "5000000000", "-5000000000", "9223372036854775807",
        "\"\"", "\"a\"", "\"60\"", "\" 12abc\"", "\"abc\"", "\"true\"", "\"yes\"", "\"TRUE\"", "\"1.5\"", "\"-3\"",
        "\"99999999999\"", "\"note\"", "\"cc\"", "\"relative-cc\"", "\"native-session\"", "\"Note\"", "\"midi\"",
        "\"\\u00e9\\n\\t\\\"\"", "\"\\a\\q\\/\"", "\"\xc3\xa9t\xc3\xa9\"", "\"\xf0\x9f\x8e\xb9\"", "\"\\ud83c\\udfb9\"", "'single'", "'it\\'s'",
        "\"" + std::string (160, 'e') + "\"", "\"" + std::string (161, 'e') + "\"",
        "{}", "[]", "{\"a\":1}", "[1,2]", "[\"x\"]"
    };

    return values;
}

std::string makeValue (juce::Random& random, int depthLeft)
{
    // Rolls 0 to 6 (seven in ten) give a scalar, 7 and 8 an array, 9 an object; at depth 0 a
    // scalar is always chosen, which ends the recursion.
    const auto roll = random.nextInt (10);

    if (depthLeft <= 0 || roll < 7)
        return pick (random, scalars());

    std::string text (roll < 9 ? "[" : "{");
    // Zero to three elements; a trailing comma is added one time in eight, and only to a container
    // that is not empty.
    const auto count = random.nextInt (4);

    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += "," + whiteSpace (random);

        // Keys are drawn from only three letters, so an object often repeats a key.
        if (roll == 9)
            text += "\"" + std::string (1, (char) ('a' + random.nextInt (3))) + "\":" + whiteSpace (random);

        text += makeValue (random, depthLeft - 1);
    }

    if (count > 0 && random.nextInt (8) == 0)
        text += ",";

    return text + (roll < 9 ? "]" : "}");
}

std::string makeObject (juce::Random& random, const std::vector<std::pair<std::string, std::string>>& members)
{
    // Keys and values are pasted in as given: the caller must pass each value already written as
    // JSON.
    std::string text = whiteSpace (random) + "{" + whiteSpace (random);

    for (size_t i = 0; i < members.size(); ++i)
    {
        if (i > 0)
            text += whiteSpace (random) + "," + whiteSpace (random);

        text += "\"" + members[i].first + "\"" + whiteSpace (random) + ":" + whiteSpace (random) + members[i].second;
    }

    return text + whiteSpace (random) + "}" + whiteSpace (random);
}

std::string nest (const std::string& value, int depth)
{
    std::string text;

    // Example, depth 3: the openers are "[", "{\"n\":", "[" and the closers run back in reverse,
    // giving [{"n":[value]}].
    for (int i = 0; i < depth; ++i)
        text += (i % 2 == 0) ? "[" : "{\"n\":";

    text += value;

    for (int i = depth; --i >= 0;)
        text += (i % 2 == 0) ? "]" : "}";

    return text;
}

std::string mutate (juce::Random& random, const std::string& text)
{
    static const std::string inserted = "{}[]\",:-.eE0123456789 tfn\\'x";
    auto result = text;
    // One to three edits; an edit that would touch a character beyond ASCII is skipped, so fewer
    // edits can happen.
    const auto edits = 1 + random.nextInt (3);

    for (int i = 0; i < edits && ! result.empty(); ++i)
    {
        // Both startsCharacter checks pass only when the byte at that position is a whole one-byte
        // character.
        const auto at = (size_t) random.nextInt ((int) result.size());
        const auto character = inserted[(size_t) random.nextInt ((int) inserted.size())];

        // The readers only ever get whole characters: edits never split one beyond ASCII.
        if (! startsCharacter (result, at) || ! startsCharacter (result, at + 1))
            continue;

        // Erase, insert and replace each have two chances in seven, cutting the text off at that
        // position has one.
        switch (random.nextInt (7))
        {
            case 0:
            case 1:  result.erase (at, 1); break;
            case 2:
            case 3:  result.insert (at, 1, character); break;
            case 4:
            case 5:  result[at] = character; break;
            default: result.resize (at); break;
        }
    }

    return result;
}

bool isSafeForTheFrameworksParser (const juce::String& text)
{
    // openQuote is the quote that opened the string being skipped, digitRun the count of
    // consecutive digits, runIsExponent whether that run follows e or E.
    juce::juce_wchar openQuote = 0;
    int digitRun = 0;
    bool runIsExponent = false;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        if (openQuote != 0)
        {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\' && ! t.isEmpty())
                t.getAndAdvance();
            else if (c == openQuote)
                openQuote = 0;

            continue;
        }

        if (isDigit (c))
        {
            // An integer is read into 64 bits before the parser looks for a fraction, and an
            // exponent into an int.
            if (++digitRun >= 19 || (runIsExponent && digitRun >= 9))
                return false;

            continue;
        }

        // In "1e-5" the e sets runIsExponent and the minus keeps it, so that minus is not checked
        // as the sign of a number.
        runIsExponent = (c == 'e' || c == 'E' || ((c == '+' || c == '-') && runIsExponent && digitRun == 0));
        digitRun = 0;

        if (c == '"' || c == '\'')
        {
            openQuote = c;
        }
        else if (c == '-' && ! runIsExponent)
        {
            // A minus outside a string must be followed, after any white space, by a digit: "- 5"
            // passes, while a trailing minus or "-x" is refused.
            auto next = t.findEndOfWhitespace();

            if (! isDigit (*next))
                return false;
        }
    }

    return true;
}

namespace
{
/** The text with the surrogate halves that the framework's parser made of escapes read as the
    program's readers read them: a pair as the one character it encodes, a lone half as U+FFFD. */
juce::String withHalvesDecoded (const juce::String& text)
{
    const auto isHigh = [] (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; };
    const auto isLow = [] (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; };
    juce::String result;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        auto c = t.getAndAdvance();

        // Example: high half 0xD800 with low half 0xDC00 gives 0x10000; 0xDBFF with 0xDFFF gives
        // 0x10FFFF.
        if (isHigh (c) && isLow (*t))
            c = 0x10000 + ((c - 0xd800) << 10) + (t.getAndAdvance() - 0xdc00);
        else if (isHigh (c) || isLow (c))
            c = 0xfffd;

        result += c;
    }

    return result;
}

juce::var withHalvesDecoded (const juce::var& value)
{
    // Recurses through arrays and objects, property names included; numbers, bools and void come
    // back unchanged.
    if (value.isString())
        return withHalvesDecoded (value.toString());

    if (auto* array = value.getArray())
    {
        juce::Array<juce::var> decoded;

        for (const auto& element : *array)
            decoded.add (withHalvesDecoded (element));

        return decoded;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto decoded = std::make_unique<juce::DynamicObject>();

        for (const auto& property : object->getProperties())
            decoded->setProperty (withHalvesDecoded (property.name.toString()), withHalvesDecoded (property.value));

        // The var takes the object by reference count once release hands it over.
        return decoded.release();
    }

    return value;
}
} // namespace

bool parseWithTheFramework (const juce::String& text, int maximumDepth, juce::var& result)
{
    // Cleared first, so every refusal leaves result void.
    result = juce::var();

    // A text nested too deeply is refused before juce::JSON::parse sees it.
    if (core::JsonText::nestingDepth (text, maximumDepth) > maximumDepth)
        return false;

    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed())
        return false;

    result = withHalvesDecoded (parsed);
    return true;
}

bool sameValue (const juce::var& a, const juce::var& b)
{
    // Types must match exactly, so int 1 differs from double 1.0 and from int64 1.
    if (a.isVoid() != b.isVoid() || a.isBool() != b.isBool() || a.isInt() != b.isInt() || a.isInt64() != b.isInt64()
        || a.isDouble() != b.isDouble() || a.isString() != b.isString() || a.isArray() != b.isArray() || a.isObject() != b.isObject())
        return false;

    if (auto* arrayA = a.getArray())
    {
        auto* arrayB = b.getArray();

        if (arrayA->size() != arrayB->size())
            return false;

        for (int i = 0; i < arrayA->size(); ++i)
            if (! sameValue (arrayA->getReference (i), arrayB->getReference (i)))
                return false;

        return true;
    }

    if (auto* objectA = a.getDynamicObject())
    {
        const auto& propertiesA = objectA->getProperties();
        // The type check has already made b an object; properties must match by name and value in
        // the same order.
        const auto& propertiesB = b.getDynamicObject()->getProperties();

        if (propertiesA.size() != propertiesB.size())
            return false;

        for (int i = 0; i < propertiesA.size(); ++i)
            if (propertiesA.getName (i) != propertiesB.getName (i) || ! sameValue (propertiesA.getValueAt (i), propertiesB.getValueAt (i)))
                return false;

        return true;
    }

    if (a.isDouble())
    {
        const double x = a, y = b;
        // == counts 0.0 and -0.0 as equal, so signbit tells them apart; a NaN never matches.
        return x == y && std::signbit (x) == std::signbit (y);
    }

    // Bools, ints and int64s are compared as 64-bit integers.
    if (a.isBool() || a.isInt() || a.isInt64())
        return (juce::int64) a == (juce::int64) b;

    // Strings compare by text, and two voids both give empty text, so they match.
    return a.toString() == b.toString();
}
} // namespace corvanta::test::JsonCorpus
