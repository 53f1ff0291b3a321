#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvanta::midi
{
/** What a remote control event sends; on the wire "note", "cc" and "relative-cc". */
enum class RemoteMidiAction : int
{
    note = 0,
    cc = 1,
    relativeCc = 2
};

/** Reads an action's word on the wire, case-sensitively; false for any other text. */
bool parseRemoteMidiAction (const juce::String& word, RemoteMidiAction& action);

/** The sentences a command is refused with. */
namespace RemoteMidiCommandErrors
{
    inline constexpr const char* identifierTooLong = "MIDI event identifier is too long.";
    inline constexpr const char* invalidChannelOrNumber = "Invalid MIDI channel or message number.";
    inline constexpr const char* invalidValue = "Invalid MIDI message value.";
}

/** One control event from a page or a hosting app. */
struct RemoteMidiCommand
{
    /** Given by the sender to one event; a repeat within 30 seconds is dropped. Empty: never a repeat. */
    juce::String eventId;

    /** The page control that produced the event; only its length is checked. */
    juce::String controlId;

    RemoteMidiAction action = RemoteMidiAction::note;

    /** 1..16; 0 is taken as channel 1. */
    int channel = 0;

    /** Note or controller number. */
    int number = 0;

    /** Velocity (note), controller value (cc) or signed step -63..63 (relativeCc). */
    int value = 0;

    /** Checks the lengths and ranges; on failure sets error to the reason and returns false,
        otherwise leaves error alone. */
    bool validate (juce::String& error) const;
};

/** 0..16; 0 and 1 both mean the first MIDI channel. */
bool isMidiChannel (int value);

/** 0..127. */
bool isMidiDataByte (int value);

/** Clamps a relative step to -63..63. */
int clampRelativeDelta (int delta);

/** The controller value that carries a relative step: 64 is no change, 65..127 step up by
    1..63, 1..63 step down by 63..1. */
int encodeRelativeDelta (int delta);

/** The control change that steps a controller by delta on the given channel (0..16). */
juce::MidiMessage makeRelativeControllerMessage (int channel, int controller, int delta);
} // namespace corvanta::midi
