#include "MidiPassThrough.h"

namespace corvanta::midi
{
MidiPassThrough::MidiPassThrough (MidiDeviceManager& companionSideToUse, MidiDeviceManager& surfaceSideToUse)
    : companionSide (companionSideToUse),
      surfaceSide (surfaceSideToUse)
{
}

void MidiPassThrough::setEnabled (bool shouldBeEnabled)
{
    enabled.exchange (shouldBeEnabled);
}

void MidiPassThrough::forwardToSurface (const juce::MidiMessage& message)
{
    if (enabled.load())
        forward (surfaceSide, message);
}

void MidiPassThrough::forwardToCompanion (const juce::MidiMessage& message)
{
    if (enabled.load())
        forward (companionSide, message);
}

void MidiPassThrough::forward (MidiDeviceManager& destination, const juce::MidiMessage& message)
{
    // Nobody could act on a failure here (the output is simply not there): it is dropped.
    juce::String ignoredError;
    destination.sendMessage (message, ignoredError);
}
} // namespace corvanta::midi
