#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::core
{
/** Decodes UTF-8 from the network. Every ill-formed sequence becomes one U+FFFD, as
    browsers decode it (the longest valid beginning of a sequence is replaced as a
    whole), and so does a zero byte, at which the framework's text would otherwise end.
    The framework's own decoding assumes valid input and may read past the end of
    a sequence that is cut short.
*/
juce::String decodeUtf8WithReplacement (const void* data, size_t numberOfBytes);

/** True when every byte belongs to a well-formed UTF-8 sequence and none is zero. */
bool isWellFormedUtf8WithoutZeros (const void* data, size_t numberOfBytes);
} // namespace corvanta::core
