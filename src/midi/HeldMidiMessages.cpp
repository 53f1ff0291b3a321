/*
 * Tracks which notes and held controllers are down on channels 1 to 16, so that their releases can
 * be produced later. A note is marked in notes while anything holds it. The presses that hold it
 * are kept separately: unnamedNotes marks notes held by a press without a name, and a fixed-size
 * list namedPresses records (press, channel, note) entries. pedals holds one bit per entry of
 * heldControllers. takeReleases turns the whole state into note-offs and controller-zero messages
 * and then clears it, and takeOver merges another tracker's state into this one.
 */
#include "HeldMidiMessages.h"

namespace corvanta::midi
{
namespace
{
bool isValidNote (int channel, int noteNumber)
{
    return channel >= 1 && channel <= 16 && noteNumber >= 0 && noteNumber <= 127;
}
} // namespace

void HeldMidiMessages::record (const juce::MidiMessage& message)
{
    const auto channel = message.getChannel();

    // getChannel gives 0 for messages that have no channel, such as system messages, and these
    // hold nothing.
    if (channel == 0)
        return;

    // A note-on with velocity 0 is a note-off: isNoteOn() says false for it.
    if (message.isNoteOn())
    {
        noteStarted (channel, message.getNoteNumber());
        return;
    }

    if (message.isNoteOff())
    {
        noteEnded (channel, message.getNoteNumber());
        return;
    }

    if (message.isController())
    {
        const auto index = heldControllerIndex (message.getControllerNumber());

        // A value above 0 marks the controller held and 0 clears it; controllers missing from
        // heldControllers are ignored.
        if (index >= 0)
            pedals[(size_t) channel - 1].set ((size_t) index, message.getControllerValue() > 0);
    }
}

void HeldMidiMessages::noteStarted (int channel, int noteNumber)
{
    if (! isValidNote (channel, noteNumber))
        return;

    // notes says the note is down; unnamedNotes says a press without a name holds it.
    notes[(size_t) channel - 1].set ((size_t) noteNumber);
    unnamedNotes[(size_t) channel - 1].set ((size_t) noteNumber);
}

void HeldMidiMessages::noteStarted (int channel, int noteNumber, Press press)
{
    if (! isValidNote (channel, noteNumber))
        return;

    notes[(size_t) channel - 1].set ((size_t) noteNumber);

    // The same named press repeated on a note is stored only once.
    if (findNamedPress (channel, noteNumber, press) < 0)
        addNamedPress (channel, noteNumber, press);
}

bool HeldMidiMessages::noteEnded (int channel, int noteNumber)
{
    if (! isNoteHeld (channel, noteNumber))
        return false;

    notes[(size_t) channel - 1].reset ((size_t) noteNumber);
    unnamedNotes[(size_t) channel - 1].reset ((size_t) noteNumber);

    // Ends the note whatever holds it: the unnamed bit and every named press on it are removed.
    // Each removal moves the last entry into the freed slot, so the list stays packed, its order
    // changes, and the search starts over.
    for (auto index = findAnyNamedPress (channel, noteNumber); index >= 0; index = findAnyNamedPress (channel, noteNumber))
        namedPresses[(size_t) index] = namedPresses[--namedPressCount];

    return true;
}

HeldMidiMessages::PressEnd HeldMidiMessages::noteEnded (int channel, int noteNumber, Press press)
{
    if (! isNoteHeld (channel, noteNumber))
        return PressEnd::notHeldByThePress;

    auto& unnamed = unnamedNotes[(size_t) channel - 1];

    // Removes only this press's hold, trying its named entry before the unnamed bit. For example,
    // a note held both unnamed and by press P, ended by P, returns stillHeld and stays in notes.
    if (const auto index = findNamedPress (channel, noteNumber, press); index >= 0)
        namedPresses[(size_t) index] = namedPresses[--namedPressCount];
    else if (unnamed.test ((size_t) noteNumber))
        unnamed.reset ((size_t) noteNumber);
    else
        return PressEnd::notHeldByThePress;

    if (unnamed.test ((size_t) noteNumber) || findAnyNamedPress (channel, noteNumber) >= 0)
        return PressEnd::stillHeld;

    notes[(size_t) channel - 1].reset ((size_t) noteNumber);
    return PressEnd::noteEnded;
}

bool HeldMidiMessages::isNoteHeldByPress (int channel, int noteNumber, Press press) const
{
    // An unnamed hold counts as held by every press.
    return isNoteHeld (channel, noteNumber)
        && (unnamedNotes[(size_t) channel - 1].test ((size_t) noteNumber) || findNamedPress (channel, noteNumber, press) >= 0);
}

// Records a release as a hold, so that takeReleases sends it later: a note-off marks its note held
// without a name, and a controller at 0 marks its pedal.
void HeldMidiMessages::keepRelease (const juce::MidiMessage& release)
{
    const auto channel = release.getChannel();

    if (channel == 0)
        return;

    if (release.isNoteOff())
    {
        noteStarted (channel, release.getNoteNumber());
        return;
    }

    if (release.isController() && release.getControllerValue() == 0)
    {
        const auto index = heldControllerIndex (release.getControllerNumber());

        if (index >= 0)
            pedals[(size_t) channel - 1].set ((size_t) index);
    }
}

bool HeldMidiMessages::isNoteHeld (int channel, int noteNumber) const
{
    return isValidNote (channel, noteNumber) && notes[(size_t) channel - 1].test ((size_t) noteNumber);
}

bool HeldMidiMessages::isEmpty() const
{
    // Checking notes and pedals is enough: each unnamed bit or named press sits on a note that
    // notes also marks.
    for (size_t channel = 0; channel < (size_t) channels; ++channel)
        if (notes[channel].any() || pedals[channel].any())
            return false;

    return true;
}

bool HeldMidiMessages::endsHeld (const juce::MidiMessage& message) const
{
    const auto channel = message.getChannel();

    if (channel == 0)
        return false;

    // isNoteOff also covers a note-on with velocity 0. For a controller, the value must be 0 and
    // its pedal bit must be set.
    if (message.isNoteOff())
        return isNoteHeld (channel, message.getNoteNumber());

    if (! message.isController() || message.getControllerValue() > 0)
        return false;

    const auto index = heldControllerIndex (message.getControllerNumber());
    return index >= 0 && pedals[(size_t) channel - 1].test ((size_t) index);
}

void HeldMidiMessages::takeOver (HeldMidiMessages& other)
{
    // Merging with itself would wipe its own state in the final clear, so it is skipped.
    if (&other == this)
        return;

    for (size_t channel = 0; channel < (size_t) channels; ++channel)
    {
        notes[channel] |= other.notes[channel];
        unnamedNotes[channel] |= other.unnamedNotes[channel];
        pedals[channel] |= other.pedals[channel];
    }

    for (size_t index = 0; index < other.namedPressCount; ++index)
    {
        const auto& taken = other.namedPresses[index];

        // Named presses are added one by one, so duplicates are dropped; once the list is full
        // they fall back to unnamed bits.
        if (findNamedPress (taken.channel, taken.noteNumber, taken.press) < 0)
            addNamedPress (taken.channel, taken.noteNumber, taken.press);
    }

    // The other tracker ends empty, so only one tracker holds each message.
    other.clear();
}

juce::Array<juce::MidiMessage> HeldMidiMessages::takeReleases()
{
    juce::Array<juce::MidiMessage> releases;

    for (int channel = 1; channel <= channels; ++channel)
    {
        auto& channelNotes = notes[(size_t) channel - 1];
        auto& channelPedals = pedals[(size_t) channel - 1];

        // On each channel, note-offs come first in ascending note order, then the pedals in
        // heldControllers' order.
        if (channelNotes.any())
            for (int noteNumber = 0; noteNumber < 128; ++noteNumber)
                if (channelNotes.test ((size_t) noteNumber))
                    releases.add (juce::MidiMessage::noteOff (channel, noteNumber));

        for (size_t index = 0; index < heldControllers.size(); ++index)
            if (channelPedals.test (index))
                releases.add (juce::MidiMessage::controllerEvent (channel, heldControllers[index], 0));
    }

    // Clearing after collecting means a second call returns an empty array.
    clear();
    return releases;
}

void HeldMidiMessages::clear()
{
    for (auto& channelNotes : notes)
        channelNotes.reset();

    for (auto& channelNotes : unnamedNotes)
        channelNotes.reset();

    namedPressCount = 0;

    for (auto& channelPedals : pedals)
        channelPedals.reset();
}

bool HeldMidiMessages::isHeldController (int controllerNumber)
{
    return heldControllerIndex (controllerNumber) >= 0;
}

int HeldMidiMessages::findNamedPress (int channel, int noteNumber, Press press) const
{
    for (size_t index = 0; index < namedPressCount; ++index)
    {
        const auto& named = namedPresses[index];

        if (named.channel == channel && named.noteNumber == noteNumber && named.press == press)
            return (int) index;
    }

    return -1;
}

int HeldMidiMessages::findAnyNamedPress (int channel, int noteNumber) const
{
    for (size_t index = 0; index < namedPressCount; ++index)
        if (namedPresses[index].channel == channel && namedPresses[index].noteNumber == noteNumber)
            return (int) index;

    return -1;
}

void HeldMidiMessages::addNamedPress (int channel, int noteNumber, Press press)
{
    // Past the list, the press is held as a note-on of no name: any note-off of the note ends it.
    if (namedPressCount == namedPresses.size())
    {
        unnamedNotes[(size_t) channel - 1].set ((size_t) noteNumber);
        return;
    }

    // Channel and note fit a byte, because callers pass only values that have passed isValidNote.
    namedPresses[namedPressCount++] = NamedPress { press, (std::uint8_t) channel, (std::uint8_t) noteNumber };
}

// A linear search; the returned index is the bit position used in pedals and in takeReleases.
int HeldMidiMessages::heldControllerIndex (int controllerNumber)
{
    for (size_t index = 0; index < heldControllers.size(); ++index)
        if (heldControllers[index] == controllerNumber)
            return (int) index;

    return -1;
}
} // namespace corvanta::midi
