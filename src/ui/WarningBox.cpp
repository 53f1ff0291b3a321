/*
 * Shows a native warning box asynchronously, so the call returns before the user closes it.
 */
#include "WarningBox.h"

namespace corvanta::ui
{
void WarningBox::show (const juce::String& title, const juce::String& text)
{
    juce::NativeMessageBox::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
}
} // namespace corvanta::ui
