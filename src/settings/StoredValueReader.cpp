/*
 * Reads integers and switches from a PropertySet under its lock, so the key check and the read see
 * the same state; an absent key gives the caller's fallback.
 */
#include "StoredValueReader.h"

#include "core/SaturatingNumbers.h"

namespace corvanta::settings
{
int StoredValueReader::readInt (const juce::PropertySet& properties, const juce::String& key, int fallback)
{
    const juce::ScopedLock sl (properties.getLock());

    if (! properties.containsKey (key))
        return fallback;

    return core::SaturatingNumbers::toInt (properties.getValue (key));
}

bool StoredValueReader::readBool (const juce::PropertySet& properties, const juce::String& key, bool fallback)
{
    const juce::ScopedLock sl (properties.getLock());

    if (! properties.containsKey (key))
        return fallback;

    // A switch is read as an integer, true only when that integer is not 0.
    return core::SaturatingNumbers::toInt (properties.getValue (key)) != 0;
}
} // namespace corvanta::settings
