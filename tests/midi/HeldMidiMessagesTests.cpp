#include "midi/HeldMidiMessages.h"

#include <gtest/gtest.h>

using namespace corvanta::midi;

namespace
{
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
    struct Case
    {
        const char* name;
        std::vector<juce::MidiMessage> stream;
        const char* expectedReleases;
    };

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
        HeldMidiMessages held;

        for (const auto& message : testCase.stream)
            held.record (message);

        EXPECT_EQ (held.isEmpty(), juce::String (testCase.expectedReleases).isEmpty());
        EXPECT_EQ (describe (held.takeReleases()), juce::String (testCase.expectedReleases));
        EXPECT_TRUE (held.isEmpty());
        EXPECT_TRUE (held.takeReleases().isEmpty());
    }
}

TEST (HeldMidiMessages, NoteEndedSaysWhetherTheNoteWasHeld)
{
    HeldMidiMessages held;
    held.noteStarted (3, 77);

    EXPECT_TRUE (held.isNoteHeld (3, 77));
    EXPECT_FALSE (held.isNoteHeld (1, 77));
    EXPECT_TRUE (held.noteEnded (3, 77));
    EXPECT_FALSE (held.noteEnded (3, 77));
    EXPECT_FALSE (held.noteEnded (0, 200));
    EXPECT_TRUE (held.isEmpty());
}

TEST (HeldMidiMessages, SaysWhichMessagesEndSomethingHeld)
{
    HeldMidiMessages held;
    held.record (juce::MidiMessage (0x90, 60, 100));
    held.record (juce::MidiMessage (0xb0, 64, 127));

    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        bool ends;
    };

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
    kept.takeOver (kept);

    EXPECT_TRUE (other.isEmpty());
    EXPECT_EQ (describe (kept.takeReleases()), "80 3c 00 | b0 43 00 | 83 3e 00");
}
