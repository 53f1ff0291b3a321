/*
 * Checks HeldMidiMessages, which records the notes and held pedals a MIDI stream leaves sounding
 * and hands back the messages that end them. The table test replays each stream into a new record
 * and compares the releases it returns, rendered as hex, with the expected text. The other tests
 * check what noteEnded reports, which messages endsHeld counts as ending something held, that
 * takeOver drains the other record, and that a note held by several named presses ends only when
 * the last of them lifts.
 */
#include "midi/HeldMidiMessages.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvanta::midi;

namespace
{
// Renders each message's raw bytes as lowercase hex with spaces, so a note-off for key 60 on
// channel 1 becomes "80 3c 00", and joins the messages with " | ". An empty array gives an empty
// string, which the table uses to mean no releases.
juce::String describe (const juce::Array<juce::MidiMessage>& messages)
{
    juce::StringArray lines;

    for (const auto& message : messages)
        lines.add (juce::String::toHexString (message.getRawData(), message.getRawDataSize()));

    return lines.joinIntoString (" | ");
}
} // namespace

TEST (HeldMidiMessages, ReleasesWhatTheStreamLeftHeld)
{
    // Each stream is fed to record() in order, and expectedReleases is the describe() text of what
    // takeReleases() must return.
    struct Case
    {
        const char* name;
        std::vector<juce::MidiMessage> stream;
        const char* expectedReleases;
    };

    // Channels come from the status byte, so 0x90 and 0x9f are channels 1 and 16 and their
    // releases are 80 and 8f. Only controllers 64, 66 and 67 count as held pedals, and any value
    // but 0 keeps them down: a half pedal at 40 still needs its "b2 40 00".
    const Case cases[] = {
        { "nothing", {}, "" },
        { "a note on", { juce::MidiMessage (0x90, 60, 100) }, "80 3c 00" },
        { "on, then off", { juce::MidiMessage (0x90, 60, 100), juce::MidiMessage (0x80, 60, 64) }, "" },
        { "on, then velocity 0", { juce::MidiMessage (0x95, 60, 100), juce::MidiMessage (0x95, 60, 0) }, "" },
        { "the same note twice ends once", { juce::MidiMessage (0x90, 60, 100), juce::MidiMessage (0x90, 60, 90) }, "80 3c 00" },
        { "one note of two ended", { juce::MidiMessage (0x90, 60, 100), juce::MidiMessage (0x90, 62, 100), juce::MidiMessage (0x80, 60, 0) }, "80 3e 00" },
        { "the same note on two channels", { juce::MidiMessage (0x90, 60, 100), juce::MidiMessage (0x9f, 60, 100) }, "80 3c 00 | 8f 3c 00" },
        { "an off that was never on", { juce::MidiMessage (0x80, 61, 0) }, "" },
        { "sustain held", { juce::MidiMessage (0xb0, 64, 127) }, "b0 40 00" },
        { "sustain released", { juce::MidiMessage (0xb0, 64, 127), juce::MidiMessage (0xb0, 64, 0) }, "" },
        { "a half pedal is held", { juce::MidiMessage (0xb2, 64, 127), juce::MidiMessage (0xb2, 64, 40) }, "b2 40 00" },
        { "only 0 lets a pedal go", { juce::MidiMessage (0xb2, 64, 1), juce::MidiMessage (0xb2, 64, 0) }, "" },
        { "sostenuto and soft", { juce::MidiMessage (0xb1, 66, 127), juce::MidiMessage (0xb1, 67, 100) }, "b1 42 00 | b1 43 00" },
        { "other controllers are not held", { juce::MidiMessage (0xb0, 7, 127), juce::MidiMessage (0xb0, 1, 127) }, "" },
        { "a key and the pedal", { juce::MidiMessage (0x90, 0x27, 0x7f), juce::MidiMessage (0xb0, 64, 0x7f) }, "80 27 00 | b0 40 00" },
        { "program change and pitch bend", { juce::MidiMessage (0xc0, 5), juce::MidiMessage (0xe0, 0, 0x40) }, "" },
        { "clock", { juce::MidiMessage (0xf8) }, "" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // Each case gets a fresh record, so no case leaves state for the next.
        HeldMidiMessages held;

        for (const auto& message : testCase.stream)
            held.record (message);

        // isEmpty() must agree with whether any release is expected.
        EXPECT_EQ (held.isEmpty(), juce::String (testCase.expectedReleases).isEmpty());
        EXPECT_EQ (describe (held.takeReleases()), juce::String (testCase.expectedReleases));
        // takeReleases() empties the record, so a second call returns nothing.
        EXPECT_TRUE (held.isEmpty());
        EXPECT_TRUE (held.takeReleases().isEmpty());
    }
}

TEST (HeldMidiMessages, NoteEndedSaysWhetherTheNoteWasHeld)
{
    HeldMidiMessages held;
    // Channels are 1-based, as in JUCE: the note-off built from 0x80 at the end of this file ends
    // a note started on channel 1.
    held.noteStarted (3, 77);

    EXPECT_TRUE (held.isNoteHeld (3, 77));
    EXPECT_FALSE (held.isNoteHeld (1, 77));
    EXPECT_TRUE (held.noteEnded (3, 77));
    EXPECT_FALSE (held.noteEnded (3, 77));
    // Channel 0 and note 200 are out of range, and noteEnded answers false for them without
    // failing.
    EXPECT_FALSE (held.noteEnded (0, 200));
    EXPECT_TRUE (held.isEmpty());
}

TEST (HeldMidiMessages, SaysWhichMessagesEndSomethingHeld)
{
    // Every case below is checked against this one record without resetting it. That works only
    // because endsHeld leaves the record unchanged: both "its note-off" and "its note-on with
    // velocity 0" must still find note 60 held.
    HeldMidiMessages held;
    held.record (juce::MidiMessage (0x90, 60, 100));
    held.record (juce::MidiMessage (0xb0, 64, 127));

    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        bool ends;
    };

    // A new note-on for a held note does not end it, and a pedal value of 64 keeps the pedal held.
    const Case cases[] = {
        { "its note-off", juce::MidiMessage (0x80, 60, 64), true },
        { "its note-on with velocity 0", juce::MidiMessage (0x90, 60, 0), true },
        { "the note started again", juce::MidiMessage (0x90, 60, 100), false },
        { "another note's off", juce::MidiMessage (0x80, 61, 0), false },
        { "the same note on another channel", juce::MidiMessage (0x81, 60, 0), false },
        { "the pedal let go", juce::MidiMessage (0xb0, 64, 0), true },
        { "the pedal still past half", juce::MidiMessage (0xb0, 64, 64), false },
        { "a pedal not held", juce::MidiMessage (0xb0, 66, 0), false },
        { "another controller at 0", juce::MidiMessage (0xb0, 7, 0), false },
        { "clock", juce::MidiMessage (0xf8), false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        EXPECT_EQ (held.endsHeld (testCase.message), testCase.ends);
    }
}

TEST (HeldMidiMessages, TakingOverLeavesTheOtherEmpty)
{
    HeldMidiMessages kept, other;
    kept.record (juce::MidiMessage (0x90, 60, 100));
    other.record (juce::MidiMessage (0x90, 60, 100));
    other.record (juce::MidiMessage (0x93, 62, 100));
    other.record (juce::MidiMessage (0xb0, 67, 127));

    kept.takeOver (other);
    // Taking over itself must leave kept's notes in place.
    kept.takeOver (kept);

    EXPECT_TRUE (other.isEmpty());
    // Note 60 on channel 1 was held by both records but gives a single release. The expected
    // order, channel 1's note and pedal before channel 4's note, is not the order the messages
    // were recorded in.
    EXPECT_EQ (describe (kept.takeReleases()), "80 3c 00 | b0 43 00 | 83 3e 00");
}

// A page's note is held per press: two pads set to one note, a pad's press carried into a group's
// record, a press past the list, a note-on of no press.
TEST (HeldMidiMessages, ANoteHeldByNamedPressesEndsWithTheLastOfThem)
{
    using End = HeldMidiMessages::PressEnd;
    // The Press values are arbitrary but distinct.
    constexpr HeldMidiMessages::Press padA = 11, padB = 12, padC = 13;

    struct Case
    {
        const char* name;
        std::function<void (HeldMidiMessages&, HeldMidiMessages& other)> hold;
        // Each lift calls noteEnded(1, 40, press) and expects the listed PressEnd.
        std::vector<std::pair<HeldMidiMessages::Press, End>> lifts; // of note 40 on channel 1, in order
    };

    // notHeldByThePress means the lifting press never held the note, stillHeld means other holders
    // remain, and noteEnded means the last holder let go. Pressing one pad twice still needs only
    // one lift. A note-on with no press counts as a holder that any lift can end.
    const Case cases[] = {
        { "one press", [] (auto& held, auto&) { held.noteStarted (1, 40, padA); },
          { { padB, End::notHeldByThePress }, { padA, End::noteEnded }, { padA, End::notHeldByThePress } } },
        { "two presses", [] (auto& held, auto&) { held.noteStarted (1, 40, padA); held.noteStarted (1, 40, padB); },
          { { padA, End::stillHeld }, { padA, End::notHeldByThePress }, { padB, End::noteEnded } } },
        { "one press twice", [] (auto& held, auto&) { held.noteStarted (1, 40, padA); held.noteStarted (1, 40, padA); },
          { { padA, End::noteEnded } } },
        { "another channel", [] (auto& held, auto&) { held.noteStarted (2, 40, padA); }, { { padA, End::notHeldByThePress } } },
        { "a note-on of no press, which any lift ends", [] (auto& held, auto&) { held.noteStarted (1, 40); }, { { padC, End::noteEnded } } },
        { "no press and a press", [] (auto& held, auto&) { held.noteStarted (1, 40); held.noteStarted (1, 40, padA); },
          { { padA, End::stillHeld }, { padB, End::noteEnded } } },
        { "taken over from another record",
          [] (auto& held, auto& other) { held.noteStarted (1, 40, padA); other.noteStarted (1, 40, padB); held.takeOver (other); },
          { { padB, End::stillHeld }, { padA, End::noteEnded } } },
        { "past the list of presses",
          [] (auto& held, auto&)
          {
              // Fills the named-press list with mostNamedPresses notes on channel 3. Note 40 on
              // channel 1 then finds no room and is held as if by no press, so padB's lift ends
              // it.
              for (int note = 0; note < (int) HeldMidiMessages::mostNamedPresses; ++note)
                  held.noteStarted (3, note, padA);

              held.noteStarted (1, 40, padA);
          },
          { { padB, End::noteEnded } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeldMidiMessages held, other;
        c.hold (held, other);

        for (const auto& [press, expected] : c.lifts)
            EXPECT_EQ (held.noteEnded (1, 40, press), expected);

        // Whatever the case, every lift sequence must leave the note no longer held.
        EXPECT_FALSE (held.isNoteHeld (1, 40));
        // After takeOver the other record is empty; in the cases that never use it, it stays
        // empty.
        EXPECT_TRUE (other.isEmpty());
    }

    // A note-off that names no press ends the note whoever holds it, and forgets its presses.
    HeldMidiMessages held;
    held.noteStarted (1, 40, padA);
    held.noteStarted (1, 40, padB);
    // A plain note-off through record() names no press.
    held.record (juce::MidiMessage (0x80, 40, 0));
    EXPECT_TRUE (held.isEmpty());
    // The presses were forgotten, so padC alone now holds the note and its lift ends it.
    held.noteStarted (1, 40, padC);
    EXPECT_EQ (held.noteEnded (1, 40, padC), End::noteEnded);
}
