#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvanta::platform
{
/** Opens a document or web address with the user's default application.
    The target is passed as a single argument and never run itself.
    Returns false with a sentence in error when nothing could be started.

    Where the opener gives its verdict only when it ends (xdg-open finding no application for
    the document), onOpenerFailed is called later, on a thread of its own, when it ends with a
    failure; never after a success, nor while the opener keeps running, nor where the system
    answers at once (Windows).
*/
bool openWithDefaultApplication (const juce::String& target, juce::String& error,
                                 std::function<void()> onOpenerFailed = nullptr);
} // namespace corvanta::platform
