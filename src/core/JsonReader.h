#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <string>

namespace corvanta::core
{
/** Reads JSON text by the same grammar as the framework's parser, so that a text means the same
    to every reader in the program, but hands what it finds to a sink instead of building the
    framework's values: no member name becomes an identifier in the process-wide string pool.

    The framework's leniencies are kept: strings in single quotes, a comma before a closing
    bracket, an unknown escape read as the character itself, white space between a minus and its
    digits, and anything after the top-level object or array ignored. Three of its faults are not:
    an integer beyond the 64-bit range saturates instead of wrapping, a minus must be followed
    by a digit (the framework read whatever came next as one, the end of the text included),
    and an escaped surrogate pair is the one character it encodes, where the framework made two
    broken halves of it (see readEscapedCharacter).

    A sink has: null(), boolean (bool), integer (std::int64_t value, bool wide), real (double),
    string (std::string&& utf8), beginObject(), memberName (std::string&& utf8), endObject(),
    beginArray(), endArray(). An integer is wide when the framework would have held it as a
    64-bit value (its magnitude does not fit in 31 bits).

    Nesting is not limited here: callers check the depth of the text first (JsonText::nestingDepth).
*/
template <typename Sink>
class JsonReader
{
public:
    JsonReader (const juce::String& textToRead, Sink& sinkToUse)
        : position (textToRead.getCharPointer()), sink (sinkToUse)
    {
    }

    /** Reads the top-level object or array. False when the text is not JSON; true without a word
        to the sink when it is empty or only white space. */
    bool readObjectOrArray()
    {
        skipWhiteSpace();

        if (matchIf ('{'))
            return readObject();

        if (matchIf ('['))
            return readArray();

        return position.isEmpty();
    }

private:
    void skipWhiteSpace() { position = position.findEndOfWhitespace(); }

    // Reading the terminating zero moves past it: every caller stops at a zero at once.
    juce::juce_wchar readChar() { return position.getAndAdvance(); }

    bool matchIf (char c)
    {
        if (*position != (juce::juce_wchar) c)
            return false;

        ++position;
        return true;
    }

    bool matchWord (const char* rest)
    {
        while (*rest != 0)
            if (! matchIf (*rest++))
                return false;

        return true;
    }

    bool readObject()
    {
        sink.beginObject();

        for (;;)
        {
            skipWhiteSpace();
            const auto c = readChar();

            if (c == '}')
                break;

            if (c != '"')
                return false;

            std::string name;

            if (! readString ('"', name) || name.empty())
                return false;

            skipWhiteSpace();

            if (readChar() != ':')
                return false;

            sink.memberName (std::move (name));

            if (! readValue())
                return false;

            skipWhiteSpace();

            if (matchIf (','))
                continue;

            if (matchIf ('}'))
                break;

            return false;
        }

        sink.endObject();
        return true;
    }

    bool readArray()
    {
        sink.beginArray();

        for (;;)
        {
            skipWhiteSpace();

            if (matchIf (']'))
                break;

            if (position.isEmpty() || ! readValue())
                return false;

            skipWhiteSpace();

            if (matchIf (','))
                continue;

            if (matchIf (']'))
                break;

            return false;
        }

        sink.endArray();
        return true;
    }

    bool readValue()
    {
        skipWhiteSpace();
        const auto start = position;

        switch (readChar())
        {
            case '{':  return readObject();
            case '[':  return readArray();
            case '"':  return readStringValue ('"');
            case '\'': return readStringValue ('\'');

            case '-':
                skipWhiteSpace();
                return readNumber (true);

            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                position = start;
                return readNumber (false);

            case 't':
                if (! matchWord ("rue"))
                    return false;

                sink.boolean (true);
                return true;

            case 'f':
                if (! matchWord ("alse"))
                    return false;

                sink.boolean (false);
                return true;

            case 'n':
                if (! matchWord ("ull"))
                    return false;

                sink.null();
                return true;

            default:
                return false;
        }
    }

    bool readStringValue (juce::juce_wchar quote)
    {
        std::string text;

        if (! readString (quote, text))
            return false;

        sink.string (std::move (text));
        return true;
    }

    bool readString (juce::juce_wchar quote, std::string& text)
    {
        for (;;)
        {
            auto c = readChar();

            if (c == quote)
                return true;

            if (c == '\\')
            {
                c = readChar();

                switch (c)
                {
                    case 'a': c = '\a'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;

                    case 'u':
                        if (! readEscapedCharacter (c))
                            return false;

                        break;

                    default:
                        break; // the character itself, quotes, backslash and slash included
                }
            }

            // "\u0000" ends the text as the end of the input does: a string holds no zero.
            if (c == 0)
                return false;

            appendUtf8 (text, c);
        }
    }

    /** The four hexadecimal digits of an escape of one UTF-16 unit; false when they are not there. */
    bool readHexUnit (juce::juce_wchar& unit)
    {
        unit = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue (readChar());

            if (digit < 0)
                return false;

            unit = (juce::juce_wchar) ((unit << 4) + (juce::juce_wchar) digit);
        }

        return true;
    }

    /*  JSON spells a character beyond U+FFFF as the two UTF-16 halves of its surrogate pair,
        each escaped (units D83E and DD41 for U+1F941), as Python's json module writes every such
        character by default; the pair is the one character. A half without its partner stands for
        no character at all: it becomes U+FFFD, as a browser encodes such a string when it sends
        it, rather than refusing the whole request for one broken character of a name. Either way
        no surrogate ever reaches the text, which could be written to no file.
    */
    bool readEscapedCharacter (juce::juce_wchar& c)
    {
        if (! readHexUnit (c))
            return false;

        if (isLowSurrogate (c))
        {
            c = replacementCharacter;
            return true;
        }

        if (! isHighSurrogate (c))
            return true;

        auto afterHigh = position;
        juce::juce_wchar low = 0;

        if (matchIf ('\\') && matchIf ('u') && readHexUnit (low) && isLowSurrogate (low))
        {
            c = (juce::juce_wchar) (0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00));
            return true;
        }

        // Whatever followed is read on its own, a refusal of a broken escape included.
        position = afterHigh;
        c = replacementCharacter;
        return true;
    }

    static constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    static bool isHighSurrogate (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; }
    static bool isLowSurrogate (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; }

    static void appendUtf8 (std::string& text, juce::juce_wchar c)
    {
        // A text that is not valid Unicode itself (a surrogate or a value past U+10FFFF that
        // the framework's decoding let through) gives U+FFFD for the same reason.
        if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            c = replacementCharacter;

        if (c < 0x80)
        {
            text.push_back ((char) c);
            return;
        }

        char bytes[8];
        juce::CharPointer_UTF8 (bytes).write (c);
        text.append (bytes, juce::CharPointer_UTF8::getBytesRequiredFor (c));
    }

    bool readNumber (bool negative)
    {
        const auto start = position;

        if (! position.isDigit())
            return false;

        constexpr auto largest = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t magnitude = 0;

        for (;;)
        {
            const auto beforeChar = position;
            const auto c = readChar();

            if (c >= '0' && c <= '9')
            {
                const auto digit = (std::uint64_t) (c - '0');
                magnitude = magnitude > (largest - digit) / 10 ? largest : magnitude * 10 + digit;
                continue;
            }

            if (c == 'e' || c == 'E' || c == '.')
            {
                position = start;
                const auto value = readFractionOrExponent();
                sink.real (negative ? -value : value);
                return true;
            }

            if (c == ',' || c == '}' || c == ']' || c == 0 || juce::CharacterFunctions::isWhitespace (c))
            {
                position = beforeChar;
                break;
            }

            return false;
        }

        sink.integer (saturatedValue (magnitude, negative), (magnitude >> 31) != 0);
        return true;
    }

    /*  The framework's own reading of a fraction or exponent, so the value is the same, but of
        a copy whose exponent has at most nine digits: the framework reads the exponent into an
        int, which wrapped on a longer one (6e4294967296 read as 6). An exponent of a billion
        or more means infinity or zero to a double anyway.
    */
    double readFractionOrExponent()
    {
        constexpr size_t longestExponent = 9;
        std::string number;

        const auto copyDigits = [this, &number]
        {
            while (position.isDigit())
                number += (char) readChar();
        };

        copyDigits();

        if (*position == '.')
        {
            number += (char) readChar();
            copyDigits();
        }

        if (*position == 'e' || *position == 'E')
        {
            auto exponentStart = position + 1;
            std::string sign;

            if (*exponentStart == '+' || *exponentStart == '-')
                sign = (char) exponentStart.getAndAdvance();

            // An "e" without digits is not part of the number, as for the framework.
            if (exponentStart.isDigit())
            {
                position = exponentStart;
                std::string digits;

                while (position.isDigit())
                {
                    const auto digit = (char) readChar();

                    if (digit != '0' || ! digits.empty())
                        digits += digit;
                }

                if (digits.size() > longestExponent)
                    digits.assign (longestExponent, '9');

                number += "e" + sign + (digits.empty() ? std::string ("0") : digits);
            }
        }

        auto copy = juce::CharPointer_ASCII (number.c_str());
        return juce::CharacterFunctions::readDoubleValue (copy);
    }

    static std::int64_t saturatedValue (std::uint64_t magnitude, bool negative)
    {
        constexpr auto largestPositive = (std::uint64_t) std::numeric_limits<std::int64_t>::max();

        if (! negative)
            return magnitude > largestPositive ? std::numeric_limits<std::int64_t>::max() : (std::int64_t) magnitude;

        return magnitude > largestPositive ? std::numeric_limits<std::int64_t>::min() : -(std::int64_t) magnitude;
    }

    juce::CharPointer_UTF8 position;
    Sink& sink;
};
} // namespace corvanta::core
