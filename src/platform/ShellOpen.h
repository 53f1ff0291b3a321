#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::platform
{
/** Opens a document or web address with the user's default application.
    The target is passed as a single argument and never run itself.
    Returns false with a sentence in error when nothing could be started.
*/
bool openWithDefaultApplication (const juce::String& target, juce::String& error);
} // namespace corvanta::platform
