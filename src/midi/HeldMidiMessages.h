#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <bitset>
#include <cstdint>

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

    A note started twice is held once and ends with one note-off, unless each start names its
    press (for a page, the control pressed): such a note sounds until every press that holds it
    has let go, and a note-off of a press that does not hold it ends nothing. Presses beyond
    mostNamedPresses at once are held unnamed, which any note-off of the note ends.
    Not thread-safe: the owner records and takes under its own lock. Fixed size, so recording
    never allocates.
*/
class HeldMidiMessages
{
public:
    /** Records what the message starts or ends; other messages leave it as it was. */
    void record (const juce::MidiMessage& message);

    /** Who holds a note, as the sender names its presses (a hash of the control's identifier). */
    using Press = juce::uint64;

    static constexpr size_t mostNamedPresses = 64;

    void noteStarted (int channel, int noteNumber);

    /** A note-on of that press: the note is held until that press, and every other that holds
        it, has let go. */
    void noteStarted (int channel, int noteNumber, Press press);

    /** True when the note was held. Ends the note whoever holds it. */
    bool noteEnded (int channel, int noteNumber);

    enum class PressEnd
    {
        notHeldByThePress, // nothing changed
        stillHeld,         // the press let go, another one still holds the note
        noteEnded          // the press was the last to hold it
    };

    /** A note-off of that press. */
    PressEnd noteEnded (int channel, int noteNumber, Press press);

    /** True when that press holds the note, or the note is held without a press named. */
    bool isNoteHeldByPress (int channel, int noteNumber, Press press) const;

    /** Keeps a release that could not go out yet (a note-off, or a pedal at 0), so that
        takeReleases gives it back; other messages are ignored. */
    void keepRelease (const juce::MidiMessage& release);

    bool isNoteHeld (int channel, int noteNumber) const;

    /** True when nothing is held. */
    bool isEmpty() const;

    /** True when the message ends something held here: a note-off (or a note-on with velocity 0)
        of a held note, or a held pedal going below half. */
    bool endsHeld (const juce::MidiMessage& message) const;

    /** Takes over everything the other record holds, with its presses; afterwards the other
        holds nothing. */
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

    /** One press that holds one note. */
    struct NamedPress
    {
        Press press;
        std::uint8_t channel;
        std::uint8_t noteNumber;
    };

    static int heldControllerIndex (int controllerNumber);

    int findNamedPress (int channel, int noteNumber, Press press) const;
    int findAnyNamedPress (int channel, int noteNumber) const;
    void addNamedPress (int channel, int noteNumber, Press press);

    // A note is held when a note-on of no named press holds it, or a named press does.
    std::array<std::bitset<128>, channels> notes;
    std::array<std::bitset<128>, channels> unnamedNotes;
    std::array<std::bitset<heldControllers.size()>, channels> pedals;
    std::array<NamedPress, mostNamedPresses> namedPresses {};
    size_t namedPressCount = 0;
};
} // namespace corvanta::midi
