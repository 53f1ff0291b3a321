#pragma once

#include "MidiDeviceManager.h"

#include <atomic>

namespace corvanta::midi
{
/** Joins the companion side (the arranger's ports) and the surface side (the USB surface's
    ports) while the surface path is active: every message goes across unchanged.

    The forward calls run on MIDI input threads; they read one atomic flag and send at once.
*/
class MidiPassThrough
{
public:
    /** Starts disabled; both managers must outlive it. */
    MidiPassThrough (MidiDeviceManager& companionSide, MidiDeviceManager& surfaceSide);

    void setEnabled (bool shouldBeEnabled);

    /** A message from the arranger, sent on to the surface's output while enabled. */
    void forwardToSurface (const juce::MidiMessage& message);

    /** A message from the surface, sent on to the arranger while enabled. */
    void forwardToCompanion (const juce::MidiMessage& message);

private:
    static void forward (MidiDeviceManager& destination, const juce::MidiMessage& message);

    MidiDeviceManager& companionSide;
    MidiDeviceManager& surfaceSide;
    std::atomic<bool> enabled { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPassThrough)
};
} // namespace corvanta::midi
