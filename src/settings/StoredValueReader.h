#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace corvanta::settings
{
/** Reads numbers and switches from the settings store. A hand-edited value too large for an int
    reads as the nearest end of the range instead of wrapping round to an arbitrary one.
*/
struct StoredValueReader
{
    /** The stored integer, or the fallback when the key is absent. */
    static int readInt (const juce::PropertySet& properties, const juce::String& key, int fallback);

    /** True when the stored integer is not 0; the fallback when the key is absent. */
    static bool readBool (const juce::PropertySet& properties, const juce::String& key, bool fallback);
};
} // namespace corvanta::settings
