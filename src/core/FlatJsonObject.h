#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvanta::core
{
/** The top-level members of one JSON object, read without the framework's values, so without
    taking the process-wide lock of its string pool: the reader for messages that many threads
    receive at once. Nested objects and arrays are checked like the rest but only their kind is
    kept.

    Reading a member converts it as the framework's value conversions do (a missing member and
    null give the empty text, 0 and false; true gives 1; a fraction is truncated; a text is read
    by its leading digits), with integers beyond the int range clamped as SaturatingNumbers does.
    Where a name appears more than once, the last one counts.
*/
class FlatJsonObject
{
public:
    enum class Kind
    {
        null,
        boolean,
        integer,
        real,
        string,
        object,
        array
    };

    struct Member
    {
        std::string name;       // UTF-8
        Kind kind = Kind::null;
        bool boolean = false;
        std::int64_t integer = 0;
        double real = 0.0;
        std::string text;       // UTF-8, for a string
    };

    /** Reads text that must be one JSON object nesting no deeper than maximumDepth levels, by the
        grammar of JsonReader. False, with no members, for anything else. */
    bool parse (const juce::String& text, int maximumDepth);

    /** The member, or null when there is none of that name. */
    const Member* find (const char* name) const;

    bool has (const char* name) const { return find (name) != nullptr; }

    /** True for a member that is an object or an array: the framework's text for those is not a
        value anyone sent (an address, or "[Array]"). */
    bool isContainer (const char* name) const;

    /** The member as text; a number gives its decimal text as the framework writes it, a
        boolean "1" or "0", an object or array the empty text. */
    juce::String getText (const char* name) const;

    /** Whether the member is exactly this text, without making a copy of it. */
    bool hasText (const char* name, const char* expected) const;

    int getInt (const char* name) const;
    bool getBool (const char* name) const;

private:
    std::vector<Member> members;
};
} // namespace corvanta::core
