#pragma once

#include "HeldMidiMessages.h"
#include "MidiDeviceManager.h"

#include <atomic>
#include <mutex>

namespace corvanta::midi
{
/** Joins the companion side (the arranger's ports) and the surface side (the USB surface's
    ports) while the surface path is active: every message goes across unchanged.

    It remembers the notes and pedals the surface started at the arranger and has not yet ended.
    When the route stops passing they are ended at the arranger, since the surface's own
    note-offs and pedal releases can no longer get there: a note-off or release that comes
    through later ends nothing that is sounding, so it does no harm. A change of the device lists
    that leaves the route's devices listed is no end of the route: the device manager leaves
    their ports open, so nothing is released for it and the player's own note-off ends the note.
    Nor is the arranger's port opened again on the same device (the device manager does not tell
    it): the note-off reaches the same device through the new port.

    The forward calls run on MIDI input threads; they neither allocate nor wait beyond a lock
    that only a change of the route contends for.
*/
class MidiPassThrough
{
public:
    /** Starts disabled; both managers must outlive it. */
    MidiPassThrough (MidiDeviceManager& companionSide, MidiDeviceManager& surfaceSide);

    /** Switching off ends, at the arranger, what the surface holds there. */
    void setEnabled (bool shouldBeEnabled);

    /** Ends at the arranger what the surface holds there, and passes on as before. */
    void releaseHeldMessages();

    /** Names the surface's current hold at the arranger: 0 while it holds nothing there, else a
        number that stays the same until everything it holds there has ended, and is never used
        for another hold. So whoever asks twice can tell whether something was held all along.
        Switches off when it holds nothing, in the same step as the look: nothing the surface
        sends before whoever asked closes its input can start a note that the closing would end
        under the player's finger. */
    juce::uint64 disableUnlessHolding();

    /** A message from the arranger, sent on to the surface's output while enabled. */
    void forwardToSurface (const juce::MidiMessage& message);

    /** A message from the surface, sent on to the arranger while enabled. */
    void forwardToCompanion (const juce::MidiMessage& message);

private:
    static bool forward (MidiDeviceManager& destination, const juce::MidiMessage& message);

    // These expect companionLock to be held.
    void sendReleasesToCompanion();
    void recordHeld (const juce::MidiMessage& message);

    MidiDeviceManager& companionSide;
    MidiDeviceManager& surfaceSide;
    std::atomic<bool> enabled { false };

    // Held around each forward to the arranger, from the enabled test through the send to the
    // record, and around switching off with its releases: so no note can go out after its
    // release was sent, or be recorded after the record was emptied. Only the surface's input
    // thread forwards that way, and the route changes are rare, so it is almost never
    // contended, and an uncontended mutex stays out of the kernel. It is taken before the
    // companion side's own port lock, never the other way round, and never held while an input
    // stops.
    std::mutex companionLock;
    HeldMidiMessages heldAtCompanion;
    juce::uint64 lastHold = 0; // the number of the hold that began last

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiPassThrough)
};
} // namespace corvanta::midi
