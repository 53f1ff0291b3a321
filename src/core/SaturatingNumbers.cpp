/*
 * Converts doubles, 64-bit integers, texts and vars to int by clamping to the int range instead of
 * wrapping. The text and var readings end in the int64 reading, which does the clamping with
 * jlimit.
 */
#include "SaturatingNumbers.h"

#include <limits>

namespace corvanta::core
{
int SaturatingNumbers::toInt (double value)
{
    // NaN fails every comparison below, so it has to be caught first; it reads as 0.
    if (std::isnan (value))
        return 0;

    if (value >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (value <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    return (int) value;
}

int SaturatingNumbers::toInt (juce::int64 value)
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                               (juce::int64) std::numeric_limits<int>::max(),
                               value);
}

int SaturatingNumbers::toInt (const juce::String& text)
{
    auto t = text.getCharPointer();
    t.incrementToEndOfWhitespace();

    bool negative = false;

    if (*t == '-' || *t == '+')
        negative = (t.getAndAdvance() == '-');

    juce::int64 magnitude = 0;
    // Max plus 2 caps the magnitude, so however many digits follow, magnitude * 10 never overflows
    // int64. The cap still lies past both ends of the range: "-99999999999" gives -(max + 2),
    // which clamps to int min. Reading stops at the first non-digit, so "12abc" gives 12.
    constexpr juce::int64 beyondIntRange = (juce::int64) std::numeric_limits<int>::max() + 2;

    while (t.isDigit())
    {
        magnitude = juce::jmin (beyondIntRange, magnitude * 10 + (juce::int64) (t.getAndAdvance() - '0'));
    }

    return toInt (negative ? -magnitude : magnitude);
}

int SaturatingNumbers::toInt (const juce::var& value)
{
    if (value.isDouble())
        return toInt ((double) value);

    if (value.isInt64())
        return toInt ((juce::int64) value);

    if (value.isString())
        return toInt (value.toString());

    return (int) value;
}
} // namespace corvanta::core
