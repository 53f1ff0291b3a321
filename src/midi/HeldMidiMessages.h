#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bitset>

namespace corvanta::midi
{
/** What a stream of MIDI messages has started at an output and not yet ended: sounding notes
    (channel and note) and the pedals a musician holds down (sustain 64, sostenuto 66, soft 67).
    A pedal counts as held at any value above 0: a half-pedalling instrument still damps at low
    values, so only 0 lets it go.
    Whoever sends the stream records each message here, and when the stream can no longer end
    what it began (its surface went away, the route or the output changed) it sends the
    releases this gives back. Whether a controller is a pedal is the stream's to know: a surface's
    controllers 64, 66 and 67 are pedals, a page's are faders, and a page's stream records notes only.

    A note started twice is held once and ends with one note-off. Not thread-safe: the owner
    records and takes under its own lock. Fixed size, so recording never allocates.
*/
class HeldMidiMessages
{
public:
    /** Records what the message starts or ends; other messages leave it as it was. */
    void record (const juce::MidiMessage& message);

    void noteStarted (int channel, int noteNumber);

    /** True when the note was held. */
    bool noteEnded (int channel, int noteNumber);

    /** Keeps a release that could not go out yet (a note-off, or a pedal at 0), so that
        takeReleases gives it back; other messages are ignored. */
    void keepRelease (const juce::MidiMessage& release);

    bool isNoteHeld (int channel, int noteNumber) const;

    /** True when nothing is held. */
    bool isEmpty() const;

    /** True when the message ends something held here: a note-off (or a note-on with velocity 0)
        of a held note, or a held pedal going below half. */
    bool endsHeld (const juce::MidiMessage& message) const;

    /** Takes over everything the other record holds; afterwards the other holds nothing. */
    void takeOver (HeldMidiMessages& other);

    /** The note-offs and pedal releases (value 0) that end everything held, channel by channel,
        notes before pedals; afterwards nothing is held. Channels are 1..16. */
    juce::Array<juce::MidiMessage> takeReleases();

    /** Forgets everything without releasing it. */
    void clear();

    /** The controllers a musician holds down, whose release is value 0. */
    static bool isHeldController (int controllerNumber);

private:
    static constexpr int channels = 16;
    static constexpr std::array<int, 3> heldControllers { 64, 66, 67 };

    static int heldControllerIndex (int controllerNumber);

    std::array<std::bitset<128>, channels> notes;
    std::array<std::bitset<heldControllers.size()>, channels> pedals;
};
} // namespace corvanta::midi
