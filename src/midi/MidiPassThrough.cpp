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

    // Sent to the output that is open now: an output that closes is ended before it closes. One
    // that is not open gets them when the same device opens again.
    juce::String ignoredError;

    for (const auto& release : heldAtCompanion.takeReleases())
        companionSide.sendRelease (release, ignoredError);
}

void MidiPassThrough::forwardToSurface (const juce::MidiMessage& message)
{
    if (enabled.load())
        forward (surfaceSide, message);
}

void MidiPassThrough::forwardToCompanion (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (companionLock);

    if (! enabled.load())
        return;

    // The framework hands each message over whole, with its own status byte (it expands
    // running status itself), so the message alone says what it starts or ends. A key let go
    // while the arranger's port is closed still ends its note once the same port is back.
    if (heldAtCompanion.endsHeld (message))
    {
        juce::String ignoredError;
        companionSide.sendRelease (message, ignoredError);
        heldAtCompanion.record (message);
        return;
    }

    if (forward (companionSide, message))
        recordHeld (message);
}

void MidiPassThrough::recordHeld (const juce::MidiMessage& message)
{
    const auto heldNothing = heldAtCompanion.isEmpty();
    heldAtCompanion.record (message);

    if (heldNothing && ! heldAtCompanion.isEmpty())
        ++lastHold;
}

juce::uint64 MidiPassThrough::disableUnlessHolding()
{
    const std::lock_guard<std::mutex> guard (companionLock);

    if (! heldAtCompanion.isEmpty())
        return lastHold;

    enabled.exchange (false);
    return 0;
}

bool MidiPassThrough::forward (MidiDeviceManager& destination, const juce::MidiMessage& message)
{
    // Nobody could act on a failure here (the output is simply not there): it is dropped.
    juce::String ignoredError;
    return destination.sendMessage (message, ignoredError);
}
} // namespace corvanta::midi
