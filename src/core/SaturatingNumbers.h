#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::core
{
/** Integer readings that clamp instead of wrapping: values beyond the int range give
    the nearest end of the range, NaN gives 0. Values inside the range read as the
    framework reads them (doubles truncated, texts by their leading digits).
*/
struct SaturatingNumbers
{
    static int toInt (const juce::var& value);
    static int toInt (const juce::String& text);
    static int toInt (double value);
    static int toInt (juce::int64 value);
};
} // namespace corvanta::core
