/*
 * Reads JSON text into the framework's values and writes values back out as indented JSON.
 * ValueBuilder is the JsonReader sink for reading: it keeps a stack of open containers and a stack
 * of pending member names, and it moves each finished value into its parent, or into result when
 * it is the top-level value. parse runs nestingDepth before the recursive reader, so text nested
 * too deeply is refused without being read. The writer functions recurse through arrays and
 * objects, indenting each level by two spaces and ending lines with CRLF.
 */
#include "JsonText.h"

#include "JsonReader.h"

#include <vector>

namespace corvanta::core
{
namespace
{
/** Builds the framework's values from what the reader finds, as the framework's parser would. */
class ValueBuilder
{
public:
    // Holds the top-level value once its container closes; it stays void for empty text.
    juce::var result;

    void null() { add ({}); }
    void boolean (bool value) { add (value); }
    void real (double value) { add (value); }

    // A value that is not wide fits in 31 bits, so the int cast is exact; wide values are kept as
    // int64, as the framework's parser would hold them.
    void integer (std::int64_t value, bool wide)
    {
        add (wide ? juce::var ((juce::int64) value) : juce::var ((int) value));
    }

    void string (std::string&& text) { add (fromUtf8 (text)); }

    // Each name waits here until its value is added; nested objects stack their names, so for
    // {"a":{"b":1}} the stack is [a, b] when 1 arrives.
    void memberName (std::string&& name) { names.push_back (juce::Identifier (fromUtf8 (name))); }

    void beginObject() { open.push_back (juce::var (new juce::DynamicObject())); }
    void beginArray() { open.push_back (juce::var (juce::Array<juce::var>())); }
    void endObject() { closeInnermost(); }
    void endArray() { closeInnermost(); }

private:
    static juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // The container is popped before it is added, so add sees its parent, or no container at all,
    // on top.
    void closeInnermost()
    {
        auto finished = std::move (open.back());
        open.pop_back();
        add (std::move (finished));
    }

    void add (juce::var value)
    {
        if (open.empty())
        {
            result = std::move (value);
            return;
        }

        if (auto* array = open.back().getArray())
        {
            array->add (std::move (value));
            return;
        }

        // A name given twice keeps its first place and takes the later value.
        open.back().getDynamicObject()->setProperty (names.back(), std::move (value));
        // Pops the name that memberName pushed for this value, leaving the names of the outer
        // objects in place.
        names.pop_back();
    }

    std::vector<juce::var> open;
    std::vector<juce::Identifier> names;
};

constexpr int indentStep = 2;
const char* const lineBreak = "\r\n";

void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int indent);

void writeEscapedUnit (juce::MemoryOutputStream& out, unsigned int unit)
{
    out << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4);
}

void writeString (juce::MemoryOutputStream& out, const juce::String& text)
{
    out << '"';

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        switch (c)
        {
            case '"':  out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            case '\t': out << "\\t"; break;
            case '\r': out << "\\r"; break;
            case '\n': out << "\\n"; break;

            default:
                if (c >= 32 && c < 127)
                {
                    out << (char) c;
                }
                else if (c > 0xffff)
                {
                    // Written as UTF-8, not as a surrogate pair: the framework's parser would read
                    // the pair back as two broken characters, so a stored name would not survive.
                    out << juce::String::charToString (c);
                }
                else
                {
                    writeEscapedUnit (out, (unsigned int) c);
                }
                break;
        }
    }

    out << '"';
}

void writeSpaces (juce::MemoryOutputStream& out, int count)
{
    out.writeRepeatedByte (' ', (size_t) count);
}

void writeArray (juce::MemoryOutputStream& out, const juce::Array<juce::var>& array, int indent)
{
    out << '[';

    // An empty array is written as [] on one line; otherwise each element gets its own line, one
    // step deeper, with a comma after every element except the last.
    if (! array.isEmpty())
    {
        out << lineBreak;

        for (int i = 0; i < array.size(); ++i)
        {
            writeSpaces (out, indent + indentStep);
            writeValue (out, array.getReference (i), indent + indentStep);
            out << (i < array.size() - 1 ? "," : "") << lineBreak;
        }

        writeSpaces (out, indent);
    }

    out << ']';
}

void writeObject (juce::MemoryOutputStream& out, const juce::NamedValueSet& properties, int indent)
{
    // An object always breaks its line, so an empty object spans two lines, with its closing brace
    // at the current indent.
    out << '{' << lineBreak;

    for (int i = 0; i < properties.size(); ++i)
    {
        writeSpaces (out, indent + indentStep);
        writeString (out, properties.getName (i).toString());
        out << ": ";
        writeValue (out, *properties.getVarPointerAt (i), indent + indentStep);
        out << (i < properties.size() - 1 ? "," : "") << lineBreak;
    }

    writeSpaces (out, indent);
    out << '}';
}

void writeValue (juce::MemoryOutputStream& out, const juce::var& value, int indent)
{
    if (value.isString())
        writeString (out, value.toString());
    else if (value.isVoid())
        out << "null";
    else if (value.isUndefined())
        out << "undefined";
    else if (value.isBool())
        out << ((bool) value ? "true" : "false");
    else if (value.isDouble())
        out << (std::isfinite ((double) value) ? value.toString() : juce::String ("null"));
    else if (auto* array = value.getArray())
        writeArray (out, *array, indent);
    else if (auto* object = value.getDynamicObject())
        writeObject (out, object->getProperties(), indent);
    else if (value.isObject())
        out << "null";
    else
        out << value.toString();
}
} // namespace

juce::String JsonText::toMultiLineText (const juce::var& value)
{
    juce::MemoryOutputStream out (1024);
    writeValue (out, value, 0);
    return out.toUTF8();
}

juce::String JsonText::quoted (const juce::String& text)
{
    // Reserves the text's UTF-8 size plus room for the two quotes and a few escapes.
    juce::MemoryOutputStream out ((size_t) text.getNumBytesAsUTF8() + 8);
    writeString (out, text);
    return out.toUTF8();
}

// Counts the brackets that fall outside strings and returns the deepest level reached; it does not
// check the text as JSON.
int JsonText::nestingDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;

    // The framework's parser also takes strings in single quotes, and a double quote inside
    // one does not open a string: brackets after it would otherwise go uncounted.
    juce::juce_wchar openQuote = 0;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto c = t.getAndAdvance();

        if (openQuote != 0)
        {
            // A backslash skips the character after it, so an escaped quote does not close the
            // string; a backslash at the very end stops the scan.
            if (c == '\\')
            {
                if (t.isEmpty())
                    break;

                t.getAndAdvance();
            }
            else if (c == openQuote)
            {
                openQuote = 0;
            }

            continue;
        }

        if (c == '"' || c == '\'')
        {
            openQuote = c;
        }
        else if (c == '{' || c == '[')
        {
            deepest = juce::jmax (deepest, ++depth);

            // Returns as soon as the limit is passed, because callers only compare the result with
            // the limit.
            if (deepest > limit)
                return deepest;
        }
        else if ((c == '}' || c == ']') && depth > 0)
        {
            --depth;
        }
    }

    return deepest;
}

bool JsonText::parse (const juce::String& text, int maximumDepth, juce::var& result)
{
    // Cleared first, so a refused text leaves result void.
    result = juce::var();

    if (nestingDepth (text, maximumDepth) > maximumDepth)
        return false;

    ValueBuilder builder;
    JsonReader<ValueBuilder> reader (text, builder);

    // Empty or blank text passes here with result still void.
    if (! reader.readObjectOrArray())
        return false;

    result = std::move (builder.result);
    return true;
}
} // namespace corvanta::core
