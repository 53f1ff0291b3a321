#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::core
{
/** JSON text as the program writes and reads it.

    Writing follows the framework's multi-line layout (one member per line, two spaces of
    indentation per level, ": " after each name, CR LF line breaks, "[]" for an empty array),
    except that no character is written with an escape a browser rejects: the framework
    writes U+0007 as "\a", this writes "\u0007".
*/
struct JsonText
{
    /** The value in the framework's multi-line layout. */
    static juce::String toMultiLineText (const juce::var& value);

    /** The text as a JSON string, quoted and escaped as toMultiLineText writes it: for the
        replies that are written straight as text. */
    static juce::String quoted (const juce::String& text);

    /** Parses an object or array after checking that it nests no deeper than maximumDepth
        levels, so that a small hostile text cannot exhaust a thread's stack. The grammar is the
        framework's (see JsonReader); an integer beyond the 64-bit range saturates.
        Returns false, leaving result void, for text that is too deep or is not JSON.
    */
    static bool parse (const juce::String& text, int maximumDepth, juce::var& result);

    /** The deepest nesting of objects and arrays in the text, stopping early once it passes limit. */
    static int nestingDepth (const juce::String& text, int limit);
};
} // namespace corvanta::core
