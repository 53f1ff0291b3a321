/*
 * Reads settings XML into control definitions. readControl takes an element's trimmed identifier
 * and its name, then overlays each numeric attribute through readInt, which keeps the definition's
 * own default when the attribute is absent. Tags match without regard to case, attribute names
 * must match exactly, and nothing is clamped here.
 */
#include "SettingsXmlReader.h"

#include "core/SaturatingNumbers.h"

namespace corvanta::settings
{
const juce::XmlElement* SettingsXmlReader::findChild (const juce::XmlElement& parent, const juce::String& tagName)
{
    // Returns the first match in document order, so a later child with the same tag is never seen.
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tagName))
            return child;

    return nullptr;
}

int SettingsXmlReader::readInt (const juce::XmlElement& element, const juce::String& attributeName, int fallback)
{
    if (! element.hasAttribute (attributeName))
        return fallback;

    // A present attribute never yields the fallback, even when its text is not a number: the text
    // always goes to SaturatingNumbers::toInt.
    return core::SaturatingNumbers::toInt (element.getStringAttribute (attributeName));
}

bool SettingsXmlReader::readBool (const juce::XmlElement& element, const juce::String& attributeName, bool fallback)
{
    return element.getBoolAttribute (attributeName, fallback);
}

std::optional<ControlDefinition> SettingsXmlReader::readControl (const juce::XmlElement& element)
{
    const auto identifier = element.getStringAttribute ("identifier").trim();

    // A blank or whitespace-only identifier drops the whole element.
    if (identifier.isEmpty())
        return std::nullopt;

    ControlDefinition definition (identifier, element.getStringAttribute ("name"));
    definition.type = parseControlType (element.getStringAttribute ("type"));
    definition.number = readInt (element, "number", definition.number);
    definition.channel = readInt (element, "channel", definition.channel);
    definition.primaryColourVelocity = readInt (element, "primaryColourVelocity", definition.primaryColourVelocity);
    definition.decreaseColourVelocity = readInt (element, "decreaseColourVelocity", definition.decreaseColourVelocity);
    definition.increaseColourVelocity = readInt (element, "increaseColourVelocity", definition.increaseColourVelocity);
    definition.feedbackIntensity = readInt (element, "feedbackIntensity", definition.feedbackIntensity);
    definition.speed = readInt (element, "speed", definition.speed);
    definition.pressNoteNumber = readInt (element, "pressNoteNumber", definition.pressNoteNumber);
    // Controls without reverse direction always read false, even when the attribute says true.
    definition.reverseDirection = supportsReverseDirection (identifier) && readBool (element, "reverseDirection", false);
    return definition;
}
} // namespace corvanta::settings
