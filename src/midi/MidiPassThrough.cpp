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
    const std::lock_guard<std::mutex> guard (companionLock);
    enabled.exchange (shouldBeEnabled);

    if (! shouldBeEnabled)
        sendReleasesToCompanion();
}

void MidiPassThrough::releaseHeldMessages()
{
    const std::lock_guard<std::mutex> guard (companionLock);
    sendReleasesToCompanion();
}

void MidiPassThrough::sendReleasesToCompanion()
{
    if (heldAtCompanion.isEmpty())
        return;

    // Sent to the output that is open now: an output that closes is ended before it closes.
    for (const auto& release : heldAtCompanion.takeReleases())
        forward (companionSide, release);
}

void MidiPassThrough::forwardToSurface (const juce::MidiMessage& message)
{
    if (enabled.load())
        forward (surfaceSide, message);
}

void MidiPassThrough::forwardToCompanion (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (companionLock);

    // The framework hands each message over whole, with its own status byte (it expands
    // running status itself), so the message alone says what it starts or ends.
    if (enabled.load() && forward (companionSide, message))
        heldAtCompanion.record (message);
}

bool MidiPassThrough::forward (MidiDeviceManager& destination, const juce::MidiMessage& message)
{
    // Nobody could act on a failure here (the output is simply not there): it is dropped.
    juce::String ignoredError;
    return destination.sendMessage (message, ignoredError);
}
} // namespace corvanta::midi
