/*
 * Turns a raw note-on or note-off into a MidiFeedbackEvent and passes it to the callback,
 * returning early for messages under three bytes, any other kind, or an empty callback.
 */
#include "MidiFeedbackEvent.h"

namespace corvanta::midi
{
void dispatchFeedbackEvent (const MidiFeedbackCallback& callback, const juce::MidiMessage& message)
{
    if (message.getRawDataSize() < 3)
        return;

    const auto* data = message.getRawData();
    const auto kind = data[0] & 0xf0;

    if (kind != 0x80 && kind != 0x90)
        return;

    if (callback == nullptr)
        return;

    MidiFeedbackEvent event;
    // The status byte's low four bits are the channel 0..15; adding 1 gives 1..16, so status 0x93
    // becomes channel 4.
    event.channel = (data[0] & 0x0f) + 1;
    event.noteNumber = data[1];
    // A note-off's release velocity means nothing here.
    event.velocity = kind == 0x90 ? data[2] : 0;
    callback (event);
}
} // namespace corvanta::midi
