/*
 * Loads the factory settings once from an embedded XML resource and serves them through static
 * getters. get keeps one instance, built by load on first use. load finds the resource, and parse
 * reads the CORVANTA_SETTINGS document, taking appearance values and web controls from their child
 * elements. A missing resource, a malformed document or an absent section leaves the member
 * defaults in place.
 */
#include "FactoryDefaults.h"

#include "SettingsXmlReader.h"
#include "core/EmbeddedResources.h"
#include "core/XmlTextScreen.h"

namespace corvanta::settings
{
namespace
{
void readAppearance (const juce::XmlElement& appearance, FactoryDefaults& defaults)
{
    // Every value is clamped, present or not, so the facades never see a factory value out of range.
    defaults.feedbackPaletteVelocity = juce::jlimit (0, 127, SettingsXmlReader::readInt (appearance, "paletteVelocity", defaults.feedbackPaletteVelocity));
    // The current member value is the fallback, so an absent attribute keeps the built-in default;
    // a stored 150 becomes 100.
    defaults.overallFeedbackIntensity = juce::jlimit (0, 100, SettingsXmlReader::readInt (appearance, "globalIntensity", defaults.overallFeedbackIntensity));
    defaults.hapticIntensity = juce::jlimit (0, 100, SettingsXmlReader::readInt (appearance, "hapticIntensity", defaults.hapticIntensity));
    defaults.visualFeedbackIntensity = juce::jlimit (0, 100, SettingsXmlReader::readInt (appearance, "visualFeedbackIntensity", defaults.visualFeedbackIntensity));
    // A stored 5 becomes 10, and 250 becomes 100.
    defaults.visualFeedbackLengthMs = juce::jlimit (10, 100, SettingsXmlReader::readInt (appearance, "visualFeedbackLengthMs", defaults.visualFeedbackLengthMs));

    // Booleans need no clamp; a missing attribute keeps the member value.
    defaults.hapticFeedbackEnabled = SettingsXmlReader::readBool (appearance, "hapticFeedbackEnabled", defaults.hapticFeedbackEnabled);
    defaults.visualFeedbackEnabled = SettingsXmlReader::readBool (appearance, "visualFeedbackEnabled", defaults.visualFeedbackEnabled);
    defaults.visualFeedbackButtons = SettingsXmlReader::readBool (appearance, "visualFeedbackButtons", defaults.visualFeedbackButtons);
    defaults.visualFeedbackKnobs = SettingsXmlReader::readBool (appearance, "visualFeedbackKnobs", defaults.visualFeedbackKnobs);
    defaults.visualFeedbackFaders = SettingsXmlReader::readBool (appearance, "visualFeedbackFaders", defaults.visualFeedbackFaders);
    defaults.visualFeedbackBar = SettingsXmlReader::readBool (appearance, "visualFeedbackBar", defaults.visualFeedbackBar);
}

void readControls (const juce::XmlElement& webControls, FactoryDefaults& defaults)
{
    for (auto* element : webControls.getChildIterator())
    {
        // The tag match ignores case, and other child elements are skipped.
        if (! element->getTagName().equalsIgnoreCase ("CONTROL"))
            continue;

        // Elements that readControl cannot turn into a control are dropped rather than defaulted.
        if (auto control = SettingsXmlReader::readControl (*element))
        {
            // The name stays as written: its spaces around the line-break arrows are deliberate.
            auto clamped = control->normalised();
            clamped.name = control->name;
            defaults.controls.push_back (clamped);
        }
    }
}
} // namespace

FactoryDefaults::FactoryDefaults() = default;

const FactoryDefaults& FactoryDefaults::get()
{
    // A function-local static is built once, on the first call, and its initialisation is
    // thread-safe since C++11; every getter below reads this instance.
    static const FactoryDefaults defaults = load();
    return defaults;
}

FactoryDefaults FactoryDefaults::load()
{
    int size = 0;
    const auto* data = corvanta::core::embeddedResourceByName ("Tomber_corvanta", size);

    // Without the embedded resource, the factory set is the default-constructed one.
    if (data == nullptr || size <= 0)
        return {};

    return parse (data, (size_t) size);
}

FactoryDefaults FactoryDefaults::parse (const char* data, size_t size)
{
    FactoryDefaults defaults;

    if (data == nullptr || size == 0)
        return defaults;

    const auto document = core::XmlTextScreen::parse (data, size);

    // A document with any other root tag is ignored as a whole.
    if (document == nullptr || ! document->getTagName().equalsIgnoreCase ("CORVANTA_SETTINGS"))
        return defaults;

    if (auto* appearance = SettingsXmlReader::findChild (*document, "APPEARANCE"))
        readAppearance (*appearance, defaults);

    if (auto* webControls = SettingsXmlReader::findChild (*document, "WEB_CONTROLS"))
        readControls (*webControls, defaults);

    return defaults;
}

// Returns a copy of the list, so callers may change it freely.
std::vector<ControlDefinition> FactoryDefaults::getControls() { return get().controls; }

ControlDefinition FactoryDefaults::getControl (const juce::String& identifier, const juce::String& fallbackName)
{
    // If an identifier appears twice, the first match wins; matching is exact and case-sensitive.
    for (const auto& control : get().controls)
        if (control.identifier == identifier)
            return control;

    // An unknown identifier gets a fresh record with the struct's defaults, note 60 on channel 1,
    // under the given name.
    return { identifier, fallbackName };
}

bool FactoryDefaults::isFactoryControl (const juce::String& identifier)
{
    for (const auto& control : get().controls)
        if (control.identifier == identifier)
            return true;

    return false;
}

// Each getter triggers the one-time load on first use.
int FactoryDefaults::getFeedbackPaletteVelocity() { return get().feedbackPaletteVelocity; }
int FactoryDefaults::getOverallFeedbackIntensity() { return get().overallFeedbackIntensity; }
int FactoryDefaults::getHapticIntensity() { return get().hapticIntensity; }
bool FactoryDefaults::getHapticFeedbackEnabled() { return get().hapticFeedbackEnabled; }
int FactoryDefaults::getVisualFeedbackIntensity() { return get().visualFeedbackIntensity; }
bool FactoryDefaults::getVisualFeedbackEnabled() { return get().visualFeedbackEnabled; }
int FactoryDefaults::getVisualFeedbackLengthMs() { return get().visualFeedbackLengthMs; }
bool FactoryDefaults::getVisualFeedbackButtons() { return get().visualFeedbackButtons; }
bool FactoryDefaults::getVisualFeedbackKnobs() { return get().visualFeedbackKnobs; }
bool FactoryDefaults::getVisualFeedbackFaders() { return get().visualFeedbackFaders; }
bool FactoryDefaults::getVisualFeedbackBar() { return get().visualFeedbackBar; }
} // namespace corvanta::settings
