#pragma once

#include "ControlDefinition.h"

#include <optional>

namespace corvanta::settings
{
/** How settings files (the user's and the embedded factory file) are read: tags without
    regard to case, attribute names exactly, numbers saturating instead of wrapping.
*/
struct SettingsXmlReader
{
    /** The first child element whose tag equals the name without regard to case. */
    static const juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& tagName);

    /** The attribute's integer (leading digits, saturated to the int range), or the fallback when absent. */
    static int readInt (const juce::XmlElement& element, const juce::String& attributeName, int fallback);

    /** True when the first non-blank character is 1, t, T, y or Y; the fallback when absent. */
    static bool readBool (const juce::XmlElement& element, const juce::String& attributeName, bool fallback);

    /** A CONTROL element as written, without any clamping; nothing when its trimmed identifier is empty. */
    static std::optional<ControlDefinition> readControl (const juce::XmlElement& element);
};
} // namespace corvanta::settings
