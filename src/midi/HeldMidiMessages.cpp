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

        if (index >= 0)
            pedals[(size_t) channel - 1].set ((size_t) index, message.getControllerValue() > 0);
    }
}

void HeldMidiMessages::noteStarted (int channel, int noteNumber)
{
    if (isValidNote (channel, noteNumber))
        notes[(size_t) channel - 1].set ((size_t) noteNumber);
}

bool HeldMidiMessages::noteEnded (int channel, int noteNumber)
{
    if (! isNoteHeld (channel, noteNumber))
        return false;

    notes[(size_t) channel - 1].reset ((size_t) noteNumber);
    return true;
}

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

    if (message.isNoteOff())
        return isNoteHeld (channel, message.getNoteNumber());

    if (! message.isController() || message.getControllerValue() > 0)
        return false;

    const auto index = heldControllerIndex (message.getControllerNumber());
    return index >= 0 && pedals[(size_t) channel - 1].test ((size_t) index);
}

void HeldMidiMessages::takeOver (HeldMidiMessages& other)
{
    if (&other == this)
        return;

    for (size_t channel = 0; channel < (size_t) channels; ++channel)
    {
        notes[channel] |= other.notes[channel];
        pedals[channel] |= other.pedals[channel];
    }

    other.clear();
}

juce::Array<juce::MidiMessage> HeldMidiMessages::takeReleases()
{
    juce::Array<juce::MidiMessage> releases;

    for (int channel = 1; channel <= channels; ++channel)
    {
        auto& channelNotes = notes[(size_t) channel - 1];
        auto& channelPedals = pedals[(size_t) channel - 1];

        if (channelNotes.any())
            for (int noteNumber = 0; noteNumber < 128; ++noteNumber)
                if (channelNotes.test ((size_t) noteNumber))
                    releases.add (juce::MidiMessage::noteOff (channel, noteNumber));

        for (size_t index = 0; index < heldControllers.size(); ++index)
            if (channelPedals.test (index))
                releases.add (juce::MidiMessage::controllerEvent (channel, heldControllers[index], 0));
    }

    clear();
    return releases;
}

void HeldMidiMessages::clear()
{
    for (auto& channelNotes : notes)
        channelNotes.reset();

    for (auto& channelPedals : pedals)
        channelPedals.reset();
}

bool HeldMidiMessages::isHeldController (int controllerNumber)
{
    return heldControllerIndex (controllerNumber) >= 0;
}

int HeldMidiMessages::heldControllerIndex (int controllerNumber)
{
    for (size_t index = 0; index < heldControllers.size(); ++index)
        if (heldControllers[index] == controllerNumber)
            return (int) index;

    return -1;
}
} // namespace corvanta::midi
