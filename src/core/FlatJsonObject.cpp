/*
 * Reads one JSON object into a flat list of its top-level members. TopLevelMembers is the sink
 * that JsonReader feeds: it tracks the nesting depth, appends a Member for each name read directly
 * inside the top-level object, and marks that member with the kind of the value that follows.
 * parse checks the nesting depth before it reads and clears the list on any failure. The accessors
 * search that list from the back and convert a member by its kind.
 */
#include "FlatJsonObject.h"

#include "JsonReader.h"
#include "JsonText.h"
#include "SaturatingNumbers.h"

namespace corvanta::core
{
namespace
{
using Member = FlatJsonObject::Member;
using Kind = FlatJsonObject::Kind;

/** Keeps the members of the top-level object; everything deeper only marks its member's kind. */
class TopLevelMembers
{
public:
    // The sink fills the vector that parse owns, so members appended here are the FlatJsonObject's
    // own.
    explicit TopLevelMembers (std::vector<Member>& membersToFill) : members (membersToFill) {}

    bool readAnObject() const { return topIsObject; }

    void null() { valueOfKind (Kind::null); }

    void boolean (bool value)
    {
        if (auto* member = valueOfKind (Kind::boolean))
            member->boolean = value;
    }

    void integer (std::int64_t value, bool)
    {
        if (auto* member = valueOfKind (Kind::integer))
            member->integer = value;
    }

    void real (double value)
    {
        if (auto* member = valueOfKind (Kind::real))
            member->real = value;
    }

    void string (std::string&& text)
    {
        if (auto* member = valueOfKind (Kind::string))
            member->text = std::move (text);
    }

    void memberName (std::string&& name)
    {
        // Depth 1 is directly inside the top-level object; names in deeper objects are dropped, so
        // {"a":{"b":1}} keeps the single member "a".
        if (topIsObject && depth == 1)
        {
            members.emplace_back();
            members.back().name = std::move (name);
        }
    }

    // The first brace at depth 0 is the top-level object; a nested one marks its member as an
    // object while still at depth 1, so its own contents arrive at depth 2 or more and touch no
    // member.
    void beginObject()
    {
        if (depth == 0)
            topIsObject = true;
        else
            valueOfKind (Kind::object);

        ++depth;
    }

    // A top-level array leaves topIsObject false, so nothing is recorded and readAnObject stays
    // false; for {"a":[1,2]} the array marks "a", and 1 and 2 arrive at depth 2 and are ignored.
    void beginArray()
    {
        valueOfKind (Kind::array);
        ++depth;
    }

    void endObject() { --depth; }
    void endArray() { --depth; }

private:
    /** The member whose value this is, marked with its kind; null for values deeper down. */
    Member* valueOfKind (Kind kind)
    {
        // Values inside a top-level array or deeper than depth 1 find no member and are ignored.
        if (! topIsObject || depth != 1 || members.empty())
            return nullptr;

        members.back().kind = kind;
        return &members.back();
    }

    std::vector<Member>& members;
    int depth = 0;
    bool topIsObject = false;
};

juce::String textOf (const Member& member)
{
    switch (member.kind)
    {
        case Kind::boolean: return member.boolean ? "1" : "0";
        case Kind::integer: return juce::String ((juce::int64) member.integer);
        case Kind::string:  return juce::String::fromUTF8 (member.text.data(), (int) member.text.size());

        // The framework's own text for a fraction. A value that holds a double takes no lock.
        case Kind::real:    return juce::var (member.real).toString();

        case Kind::null:
        case Kind::object:
        case Kind::array:
        default:
            return {};
    }
}
} // namespace

// The reader recurses without any limit of its own, so the depth is checked before it runs.
bool FlatJsonObject::parse (const juce::String& text, int maximumDepth)
{
    members.clear();

    if (JsonText::nestingDepth (text, maximumDepth) > maximumDepth)
        return false;

    TopLevelMembers sink (members);
    JsonReader<TopLevelMembers> reader (text, sink);

    // readObjectOrArray also succeeds on empty or blank text without calling the sink;
    // readAnObject is then false, so such text is refused.
    if (reader.readObjectOrArray() && sink.readAnObject())
        return true;

    // A failure part way through leaves members that were already appended; they are cleared so a
    // refused text has none.
    members.clear();
    return false;
}

const FlatJsonObject::Member* FlatJsonObject::find (const char* name) const
{
    // The search runs from the back, so for {"a":1,"a":2} it finds 2.
    for (auto member = members.rbegin(); member != members.rend(); ++member)
        if (member->name == name)
            return &*member;

    return nullptr;
}

bool FlatJsonObject::isContainer (const char* name) const
{
    const auto* member = find (name);
    return member != nullptr && (member->kind == Kind::object || member->kind == Kind::array);
}

juce::String FlatJsonObject::getText (const char* name) const
{
    const auto* member = find (name);
    return member != nullptr ? textOf (*member) : juce::String();
}

bool FlatJsonObject::hasText (const char* name, const char* expected) const
{
    const auto* member = find (name);

    // A missing member matches only the empty expected text.
    if (member == nullptr)
        return *expected == 0;

    // A string is compared as UTF-8 bytes, with no juce::String built.
    if (member->kind == Kind::string)
        return member->text == expected;

    // Other kinds are compared through their text: integer 5 matches "5", true matches "1", and an
    // object or array matches only "".
    return textOf (*member) == juce::String::fromUTF8 (expected);
}

int FlatJsonObject::getInt (const char* name) const
{
    const auto* member = find (name);

    if (member == nullptr)
        return 0;

    switch (member->kind)
    {
        case Kind::boolean: return member->boolean ? 1 : 0;
        case Kind::integer: return SaturatingNumbers::toInt ((juce::int64) member->integer);
        case Kind::real:    return SaturatingNumbers::toInt (member->real);
        case Kind::string:  return SaturatingNumbers::toInt (textOf (*member));

        case Kind::null:
        case Kind::object:
        case Kind::array:
        default:
            return 0;
    }
}

bool FlatJsonObject::getBool (const char* name) const
{
    const auto* member = find (name);

    if (member == nullptr)
        return false;

    switch (member->kind)
    {
        case Kind::boolean: return member->boolean;
        case Kind::integer: return member->integer != 0;
        case Kind::real:    return member->real != 0.0;

        case Kind::string:
        {
            const auto text = textOf (*member);
            // Surrounding spaces are trimmed and case is ignored, so " Yes " gives true; "0.5"
            // gives false, because its leading integer is 0.
            return text.getIntValue() != 0 || text.trim().equalsIgnoreCase ("true") || text.trim().equalsIgnoreCase ("yes");
        }

        // A container counts as true whatever it holds.
        case Kind::object:
        case Kind::array:
            return true;

        case Kind::null:
        default:
            return false;
    }
}
} // namespace corvanta::core
