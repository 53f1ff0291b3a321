/*
 * Parses the request text once at construction and keeps the result as a var. Every getter reads
 * named members through get, so a missing member, or a body that did not parse into an object,
 * gives a void var that converts to empty text, 0 or false.
 */
#include "RequestBody.h"

#include "core/JsonText.h"
#include "core/SaturatingNumbers.h"

namespace corvanta::web
{
namespace
{
constexpr int deepestRequest = 64;
} // namespace

RequestBody::RequestBody (const juce::String& text)
{
    core::JsonText::parse (text, deepestRequest, value);
}

bool RequestBody::has (const char* name) const
{
    auto* object = value.getDynamicObject();
    return object != nullptr && object->hasProperty (name);
}

juce::var RequestBody::get (const char* name) const
{
    auto* object = value.getDynamicObject();
    // Checked on each call, since the parsed value may hold no object.
    return object != nullptr ? object->getProperty (name) : juce::var();
}

juce::String RequestBody::getText (const char* name) const
{
    return get (name).toString();
}

int RequestBody::getInt (const char* name) const
{
    return core::SaturatingNumbers::toInt (get (name));
}

bool RequestBody::getBool (const char* name) const
{
    return (bool) get (name);
}
} // namespace corvanta::web
