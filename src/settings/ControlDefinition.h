#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::settings
{
/** Which kind of MIDI message a control sends. */
enum class ControlMessageType
{
    note = 0,
    cc = 1
};

/** "cc" for control change, "note" for everything else. */
juce::String controlTypeToString (ControlMessageType type);

/** Control change only for the exact text "cc"; every other text, the empty one included, is a note. */
ControlMessageType parseControlType (const juce::String& text);

/** True only for the tempo bar, the one control whose steps can run the other way. */
bool supportsReverseDirection (const juce::String& identifier);

/** One web control's MIDI mapping. */
struct ControlDefinition
{
    ControlDefinition (const juce::String& identifier, const juce::String& name);

    /** A copy with trimmed texts and every number inside its range; this record is left as it is. */
    ControlDefinition normalised() const;

    bool operator== (const ControlDefinition& other) const;
    bool operator!= (const ControlDefinition& other) const { return ! operator== (other); }

    juce::String identifier;
    juce::String name;
    ControlMessageType type = ControlMessageType::note;
    int number = 60;
    int channel = 1;
    int primaryColourVelocity = 0;
    int decreaseColourVelocity = 127;
    int increaseColourVelocity = 1;
    int feedbackIntensity = 100;
    int speed = 100;
    int pressNoteNumber = 115;
    bool reverseDirection = false;
};

/** Clamps for single fields, shared by every reader of stored, imported and factory values. */
struct ControlDefinitionRanges
{
    static int clampMidiValue (int value) { return juce::jlimit (0, 127, value); }
    static int clampChannel (int value) { return juce::jlimit (1, 16, value); }
    static int clampIntensity (int value) { return juce::jlimit (0, 100, value); }
    static int clampSpeed (int value) { return juce::jlimit (10, 150, value); }
};
} // namespace corvanta::settings
