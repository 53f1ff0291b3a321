#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace corvanta::midi
{
/** A note message from the arranger, whose velocity stands for a colour or state. */
struct MidiFeedbackEvent
{
    int channel = 0;    // 1..16
    int noteNumber = 0;
    int velocity = 0;   // 0 for a note-off and for a note-on with velocity 0
};

using MidiFeedbackCallback = std::function<void (const MidiFeedbackEvent&)>;

/** Calls the callback once when the message is a note-on or note-off; ignores every other
    message. Runs on MIDI input threads: it neither allocates nor locks. */
void dispatchFeedbackEvent (const MidiFeedbackCallback& callback, const juce::MidiMessage& message);
} // namespace corvanta::midi
