/*
 * Converts control message types to and from text and keeps ControlDefinition records consistent.
 * normalised returns a trimmed, range-clamped copy and clears reverse direction for every control
 * but the one that supports it. Equality compares every field.
 */
#include "ControlDefinition.h"

namespace corvanta::settings
{
juce::String controlTypeToString (ControlMessageType type)
{
    return type == ControlMessageType::cc ? "cc" : "note";
}

ControlMessageType parseControlType (const juce::String& text)
{
    // The comparison is case-sensitive, so "CC" parses as a note.
    return text == "cc" ? ControlMessageType::cc : ControlMessageType::note;
}

bool supportsReverseDirection (const juce::String& identifier)
{
    return identifier == "cc-control-7";
}

ControlDefinition::ControlDefinition (const juce::String& identifierToUse, const juce::String& nameToUse)
    : identifier (identifierToUse), name (nameToUse)
{
}

ControlDefinition ControlDefinition::normalised() const
{
    auto result = *this;
    result.identifier = identifier.trim();
    result.name = name.trim();
    // A number of 200 becomes 127 and -5 becomes 0; channels clamp to 1 through 16 and speed to 10
    // through 150.
    result.number = ControlDefinitionRanges::clampMidiValue (number);
    result.primaryColourVelocity = ControlDefinitionRanges::clampMidiValue (primaryColourVelocity);
    result.decreaseColourVelocity = ControlDefinitionRanges::clampMidiValue (decreaseColourVelocity);
    result.increaseColourVelocity = ControlDefinitionRanges::clampMidiValue (increaseColourVelocity);
    result.pressNoteNumber = ControlDefinitionRanges::clampMidiValue (pressNoteNumber);
    result.feedbackIntensity = ControlDefinitionRanges::clampIntensity (feedbackIntensity);
    result.speed = ControlDefinitionRanges::clampSpeed (speed);
    result.channel = ControlDefinitionRanges::clampChannel (channel);

    // Checked on the trimmed identifier, so surrounding spaces do not lose the setting.
    if (! supportsReverseDirection (result.identifier))
        result.reverseDirection = false;

    return result;
}

bool ControlDefinition::operator== (const ControlDefinition& other) const
{
    // Compares field by field with no trimming or clamping, so a record and its normalised copy
    // can differ.
    return identifier == other.identifier
        && name == other.name
        && type == other.type
        && number == other.number
        && channel == other.channel
        && primaryColourVelocity == other.primaryColourVelocity
        && decreaseColourVelocity == other.decreaseColourVelocity
        && increaseColourVelocity == other.increaseColourVelocity
        && feedbackIntensity == other.feedbackIntensity
        && speed == other.speed
        && pressNoteNumber == other.pressNoteNumber
        && reverseDirection == other.reverseDirection;
}
} // namespace corvanta::settings
