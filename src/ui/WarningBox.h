#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::ui
{
/** The framework's native warning box with one OK button, shown without waiting for it. */
struct WarningBox
{
    static void show (const juce::String& title, const juce::String& text);
};
} // namespace corvanta::ui
