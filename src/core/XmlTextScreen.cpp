/*
 * Screens XML bytes before the framework's parser sees them, and parses only those that pass.
 * Scanner walks the bytes once and keeps the names of open elements in a vector instead of
 * recursing. It accepts only the restricted document shape, and in listing mode it records
 * references to surrogate code points instead of refusing them. parse first turns
 * byte-order-marked UTF-16 into UTF-8, then screens the text. Any listed surrogate references are
 * rewritten as one reference per character and the result is screened again. Only then is a UTF-8
 * mark stripped and juce::parseXML called. accepts runs the same screen with surrogate references
 * refused.
 */
#include "XmlTextScreen.h"

#include "Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace corvanta::core
{
namespace
{
const uint8_t byteOrderMark[] = { 0xef, 0xbb, 0xbf };

bool isWhiteSpace (uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLetter (uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit (uint8_t c) { return c >= '0' && c <= '9'; }
// Names are ASCII only, so a document whose element or attribute name holds a non-ASCII letter is
// refused.
bool isNameStart (uint8_t c) { return isLetter (c) || c == '_' || c == ':'; }
bool isNameCharacter (uint8_t c) { return isNameStart (c) || isDigit (c) || c == '-' || c == '.'; }

// The value of c as a digit in base 10, or in base 16 when hexadecimal is set; -1 when it is no
// such digit.
int digitValue (uint8_t c, bool hexadecimal)
{
    if (isDigit (c))
        return c - '0';

    if (hexadecimal && c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (hexadecimal && c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}

/** UTF-8 without zero bytes, of a size the framework's text can hold. */
bool isScreenable (const void* data, size_t size)
{
    // The int bound is needed because fromUTF8 takes an int length. Null or empty data is refused
    // outright.
    return data != nullptr && size > 0 && size <= (size_t) std::numeric_limits<int>::max()
        && isWellFormedUtf8WithoutZeros (data, size);
}

bool startsWithByteOrderMark (const uint8_t* text, size_t size)
{
    return size >= sizeof (byteOrderMark) && std::memcmp (text, byteOrderMark, sizeof (byteOrderMark)) == 0;
}

/** A reference to a UTF-16 surrogate ("&#55358;"), from the '&' to past the ';'. */
struct SurrogateReference
{
    // Byte offsets from the start of the screened text, so the repair can copy what lies between
    // references.
    size_t start = 0, end = 0;
    uint32_t value = 0;
};

/*  One pass over the bytes, without recursion: the open elements are a list of names, so
    that the screen itself never runs out of stack on the nesting it is there to refuse.
*/
class Scanner
{
public:
    /** With a list given, references to surrogates are accepted and listed in it; without one
        they are refused. */
    Scanner (const uint8_t* text, size_t size, std::vector<SurrogateReference>* surrogatesToList = nullptr)
        : begin (text), position (text), end (text + size), surrogates (surrogatesToList)
    {
    }

    bool scanDocument()
    {
        // The mark is skipped before the declaration check, so a document that starts with a mark
        // may still begin with <?xml.
        if (startsWithByteOrderMark (begin, (size_t) (end - begin)))
            position += sizeof (byteOrderMark);

        skipWhiteSpace();

        // The byte after <?xml must be white space or '?'. A processing instruction such as
        // <?xml-stylesheet is then not taken for the declaration; scanRootElement meets its '?'
        // where a name must start and refuses it. The declaration's content is skipped up to ?>
        // without further checks.
        if (startsWith ("<?xml") && end - position > 5 && (isWhiteSpace (position[5]) || position[5] == '?'))
            if (! skipPast ("?>"))
                return false;

        // Requiring position == end refuses anything after the root except white space and
        // comments, a second root element included.
        return skipWhiteSpaceAndComments()
            && scanRootElement()
            && skipWhiteSpaceAndComments()
            && position == end;
    }

private:
    struct Name
    {
        const uint8_t* start = nullptr;
        size_t length = 0;

        bool operator== (const Name& other) const { return length == other.length && std::memcmp (start, other.start, length) == 0; }
    };

    bool scanRootElement()
    {
        if (! startsWith ("<") || ! scanStartTag())
            return false;

        // Checked once the whole root start tag has been read, so a root tag whose attributes run
        // past 4096 bytes is refused.
        if ((size_t) (position - begin) > XmlTextScreen::maximumRootTagEnd)
            return false;

        // Each pass handles one reference, text byte, end tag, comment, CDATA section or nested
        // start tag. No start tag, not even a self-closing one, is read while 64 elements are open
        // (the root included), which bounds the stack.
        while (! openElements.empty())
        {
            // Running out of bytes while elements are still open means an end tag is missing.
            if (position == end)
                return false;

            if (*position == '&')
            {
                if (! scanReference())
                    return false;

                continue;
            }

            // Text content is passed over one byte at a time; a stray '>' is allowed here.
            if (*position != '<')
            {
                ++position;
                continue;
            }

            if (startsWith ("</"))
            {
                if (! scanEndTag())
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (openElements.size() >= (size_t) XmlTextScreen::maximumDepth || ! scanStartTag())
            {
                // Processing instructions and declarations land here too: no name starts with ? or !.
                return false;
            }
        }

        return true;
    }

    bool scanStartTag()
    {
        // Steps over the '<' the caller has already matched.
        ++position;
        const auto name = scanName();

        if (name.length == 0)
            return false;

        for (;;)
        {
            // Kept because an attribute must be preceded by white space: <a b='1'c='2'> is
            // refused.
            const auto spaced = skipWhiteSpace();

            if (startsWith ("/>"))
            {
                position += 2;
                return true;
            }

            if (consume ('>'))
            {
                // Only a tag that opens content is pushed; a self-closing tag leaves the stack
                // unchanged.
                openElements.push_back (name);
                return true;
            }

            // Otherwise an attribute must follow: a name, optional white space, '=', optional
            // white space and a quoted value.
            if (! spaced || scanName().length == 0)
                return false;

            skipWhiteSpace();

            if (! consume ('='))
                return false;

            skipWhiteSpace();

            if (! scanQuotedValue())
                return false;
        }
    }

    bool scanEndTag()
    {
        position += 2;
        const auto name = scanName();

        // scanRootElement calls this only while an element is open, so back() has an element. The
        // name must match the innermost open element byte for byte.
        if (name.length == 0 || ! (name == openElements.back()))
            return false;

        skipWhiteSpace();

        if (! consume ('>'))
            return false;

        openElements.pop_back();
        return true;
    }

    bool scanQuotedValue()
    {
        if (position == end || (*position != '"' && *position != '\''))
            return false;

        const auto quote = *position++;

        while (position != end && *position != quote)
        {
            // A raw '<' inside an attribute value is refused.
            if (*position == '<')
                return false;

            if (*position == '&')
            {
                if (! scanReference())
                    return false;

                continue;
            }

            ++position;
        }

        return consume (quote);
    }

    bool scanReference()
    {
        const auto start = (size_t) (position - begin);
        ++position;

        // Only the five predefined entities are known by name. Any other name after '&' fails the
        // '#' test below and is refused.
        for (const auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (entity))
            {
                position += std::strlen (entity);
                return true;
            }
        }

        if (! consume ('#'))
            return false;

        const auto hexadecimal = consume ('x');
        // Six hex or seven decimal digits are enough for 10FFFF (1114111) and keep value from
        // overflowing. Leading zeros count as digits, so &#x0000041; is refused.
        const auto maximumDigits = hexadecimal ? 6 : 7;
        uint32_t value = 0;
        int digits = 0;

        for (; position != end && *position != ';'; ++position)
        {
            const auto digit = digitValue (*position, hexadecimal);

            if (digit < 0 || ++digits > maximumDigits)
                return false;

            value = value * (hexadecimal ? 16u : 10u) + (uint32_t) digit;
        }

        // Refuses a reference without digits, one not closed by ';', and one to zero or past
        // 10FFFF; a control character such as &#1; passes.
        if (digits == 0 || ! consume (';') || value < 1 || value > 0x10ffff)
            return false;

        if (value < 0xd800 || value > 0xdfff)
            return true;

        if (surrogates == nullptr)
            return false;

        // start and the current position span the whole reference, from '&' through ';'.
        surrogates->push_back ({ start, (size_t) (position - begin), value });
        return true;
    }

    Name scanName()
    {
        // A name must start with a letter, '_' or ':'. The empty Name, of length 0, signals that
        // none is there.
        if (position == end || ! isNameStart (*position))
            return {};

        Name name { position, 0 };

        while (position != end && isNameCharacter (*position))
            ++position;

        name.length = (size_t) (position - name.start);
        return name;
    }

    bool skipWhiteSpace()
    {
        const auto start = position;

        while (position != end && isWhiteSpace (*position))
            ++position;

        return position != start;
    }

    bool skipWhiteSpaceAndComments()
    {
        for (;;)
        {
            skipWhiteSpace();

            if (! startsWith ("<!--"))
                return true;

            if (! skipPast ("-->"))
                return false;
        }
    }

    /** Moves past the next occurrence of the marker, which must be there. */
    bool skipPast (const char* marker)
    {
        const auto length = std::strlen (marker);
        // std::search compares unsigned bytes with the marker's chars. When the marker is absent,
        // the construct is cut short and the caller refuses the document.
        const auto found = std::search (position, end, marker, marker + length,
                                        [] (uint8_t byte, char expected) { return byte == (uint8_t) expected; });

        if (found == end)
            return false;

        position = found + length;
        return true;
    }

    bool startsWith (const char* text) const
    {
        const auto length = std::strlen (text);
        // The remaining length is checked first, so memcmp never reads past end.
        return (size_t) (end - position) >= length && std::memcmp (position, text, length) == 0;
    }

    bool consume (uint8_t expected)
    {
        if (position == end || *position != expected)
            return false;

        ++position;
        return true;
    }

    // begin anchors the offsets used for references and the root-tag limit; position only ever
    // moves forward.
    const uint8_t* const begin;
    const uint8_t* position;
    const uint8_t* const end;
    // Pointers into the text, innermost last; this stack stands in for recursion.
    std::vector<Name> openElements;
    // Null when surrogate references must be refused.
    std::vector<SurrogateReference>* const surrogates;
};

/*  Earlier builds wrote a character beyond U+FFFF that had reached them as two surrogate
    halves as two references, one to each half ("&#55358;&#56641;" for U+1F941), and a half
    without its partner (from a file name of broken bytes) as one. Such files are read as the
    characters a pair encodes, each lone half as U+FFFD, so that their settings load.
*/
std::string withSurrogateReferencesRepaired (const uint8_t* text, size_t size, const std::vector<SurrogateReference>& surrogates)
{
    // The list holds only D800 to DFFF, so values up to DBFF are the high halves and the rest are
    // low halves.
    const auto isHigh = [] (uint32_t value) { return value <= 0xdbff; };
    std::string repaired;
    repaired.reserve (size);
    size_t copied = 0;

    for (size_t i = 0; i < surrogates.size(); ++i)
    {
        const auto& reference = surrogates[i];
        // Copies the text between the previous reference and this one unchanged.
        repaired.append (reinterpret_cast<const char*> (text + copied), reference.start - copied);
        uint32_t character = 0xfffd;
        copied = reference.end;

        // A high half followed, with no byte between, by a low half forms a pair. &#55358;&#56641;
        // gives 0x10000 + (0x3E << 10) + 0x141 = 0x1F941, written as &#129345;.
        if (i + 1 < surrogates.size() && isHigh (reference.value) && ! isHigh (surrogates[i + 1].value)
            && surrogates[i + 1].start == reference.end)
        {
            character = 0x10000 + ((reference.value - 0xd800) << 10) + (surrogates[i + 1].value - 0xdc00);
            copied = surrogates[++i].end;
        }

        // Each pair or lone half becomes one decimal reference, U+FFFD for a lone half, which the
        // second screening in parse then accepts.
        repaired += "&#" + std::to_string (character) + ";";
    }

    repaired.append (reinterpret_cast<const char*> (text + copied), size - copied);
    return repaired;
}
} // namespace

bool XmlTextScreen::accepts (const void* data, size_t size)
{
    // The screen alone, with references to surrogates refused.
    return isScreenable (data, size) && Scanner (static_cast<const uint8_t*> (data), size).scanDocument();
}

std::unique_ptr<juce::XmlElement> XmlTextScreen::parse (const void* data, size_t size)
{
    // Tested before isScreenable, because UTF-16 text holds zero bytes that would fail it.
    if (data != nullptr && startsWithUtf16ByteOrderMark (data, size))
    {
        // What Windows' Notepad calls "Unicode": the same document, screened as UTF-8.
        std::string utf8;

        if (! utf8FromUtf16WithByteOrderMark (data, size, utf8))
            return nullptr;

        // The output cannot begin with FF or FE, bytes that UTF-8 never uses, so this recursion
        // goes only one level deep.
        return parse (utf8.data(), utf8.size());
    }

    if (! isScreenable (data, size))
        return nullptr;

    auto text = static_cast<const uint8_t*> (data);
    std::vector<SurrogateReference> surrogates;

    if (! Scanner (text, size, &surrogates).scanDocument())
        return nullptr;

    // The repaired text holds no surrogate references, so the nested call lists none and the
    // recursion stops there.
    if (! surrogates.empty())
    {
        const auto repaired = withSurrogateReferencesRepaired (text, size, surrogates);
        return parse (repaired.data(), repaired.size());
    }

    // The mark is cut only now because the scanner skips it itself; isScreenable has already
    // checked that size fits an int.
    if (startsWithByteOrderMark (text, size))
    {
        text += sizeof (byteOrderMark);
        size -= sizeof (byteOrderMark);
    }

    return juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (text), (int) size));
}

std::unique_ptr<juce::XmlElement> XmlTextScreen::parse (const juce::File& file)
{
    juce::MemoryBlock content;

    // A missing or unreadable file gives nullptr without any parsing.
    if (! file.existsAsFile() || ! file.loadFileAsData (content))
        return nullptr;

    return parse (content.getData(), content.getSize());
}
} // namespace corvanta::core
