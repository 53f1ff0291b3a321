#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** A REST request's JSON body. A body that is not JSON, nests too deep or is not an object
    reads as having no members: the empty text, 0 and false. Members convert as the framework's
    conversions do, with integers clamped to the int range.
*/
class RequestBody
{
public:
    explicit RequestBody (const juce::String& text);

    /** The framework counts an array as an object too; a body must be a JSON object proper. */
    bool isObject() const { return value.getDynamicObject() != nullptr; }

    bool has (const char* name) const;

    /** The member, void when missing. */
    juce::var get (const char* name) const;

    juce::String getText (const char* name) const;
    int getInt (const char* name) const;
    bool getBool (const char* name) const;

private:
    juce::var value;
};
} // namespace corvanta::web
