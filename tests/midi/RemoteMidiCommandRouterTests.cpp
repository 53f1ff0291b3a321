/*
 * Checks that RemoteMidiCommandRouter turns remote note, controller and relative-controller
 * commands into MIDI bytes, rejects invalid commands with the text of the first rule they break,
 * and drops repeats of an event identifier for thirty seconds. The fixture connects a
 * FakeMidiPortBackend with one output, "arranger", to a MidiDeviceManager, and gives the router a
 * clock that reads the fixture's `now`, so a test moves time by assigning `now` before it calls
 * route. Each route call writes or clears the shared `error`. The bytes that were sent are read
 * back from the fake backend as hex strings.
 */
#include "midi/RemoteMidiCommandRouter.h"
#include "support/FakeMidiPortBackend.h"

#include <gtest/gtest.h>

using namespace corvanta::midi;
using corvanta::test::FakeMidiPortBackend;
using Result = RemoteMidiCommandRouter::Result;

namespace
{
// The control id is always "control-1". The event id defaults to empty, and an empty id is never
// treated as a repeat.
RemoteMidiCommand makeCommand (RemoteMidiAction action, int channel, int number, int value, const juce::String& eventId = {})
{
    RemoteMidiCommand command;
    command.eventId = eventId;
    command.controlId = "control-1";
    command.action = action;
    command.channel = channel;
    command.number = number;
    command.value = value;
    return command;
}

RemoteMidiCommand makeNote (const juce::String& eventId)
{
    // Only the event id varies between notes, so every sent or duplicate result here depends on
    // the identifier and the clock alone.
    return makeCommand (RemoteMidiAction::note, 1, 60, 100, eventId);
}

class RemoteMidiCommandRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.addOutput ("arranger");
        // Every test starts with "arranger" selected as the output, and the ASSERT stops the test
        // if it cannot be selected.
        ASSERT_TRUE (manager.setOutputDevice ("arranger", error));
    }

    Result route (const RemoteMidiCommand& command)
    {
        // All calls share one `error` string, so each call overwrites or clears what the previous
        // call left in it.
        return router.route (command, error);
    }

    // Counts every message the fake backend has recorded since it was last cleared.
    size_t sentCount() const { return backend.getSentMessages().size(); }

    FakeMidiPortBackend backend;
    MidiDeviceManager manager { backend };
    // The tests treat this clock as milliseconds, so 30000.0 is the thirty-second repeat window.
    double now = 1000.0;
    // Members are built in declaration order, so manager and now exist before the router. The
    // lambda captures this, so every route call reads the current `now`.
    RemoteMidiCommandRouter router { manager, [this] { return now; } };
    juce::String error;
};
} // namespace

TEST_F (RemoteMidiCommandRouterTest, BuildsTheExactBytesForEveryActionAndChannelEdge)
{
    struct Case
    {
        RemoteMidiAction action;
        int channel, number, value;
        std::string expected;
    };

    // Channels 0 and 1 both give status nibble 0, and channel 16 gives F; for example, note, 16,
    // 60, 127 becomes 0x90|15, 0x3C, 0x7F = "9F 3C 7F". A note with value 0 goes out as 0x8n, and
    // a relative step is sent as 64 + step, so -63 becomes 01, -1 becomes 3F and 63 becomes 7F.
    const Case cases[] = {
        { RemoteMidiAction::note, 1, 60, 100, "90 3C 64" },
        { RemoteMidiAction::note, 0, 60, 100, "90 3C 64" },
        { RemoteMidiAction::note, 16, 60, 127, "9F 3C 7F" },
        { RemoteMidiAction::note, 10, 36, 0, "89 24 00" },
        { RemoteMidiAction::note, 0, 127, 0, "80 7F 00" },
        { RemoteMidiAction::note, 2, 0, 1, "91 00 01" },
        { RemoteMidiAction::cc, 1, 7, 0, "B0 07 00" },
        { RemoteMidiAction::cc, 0, 50, 1, "B0 32 01" },
        { RemoteMidiAction::cc, 16, 127, 127, "BF 7F 7F" },
        { RemoteMidiAction::relativeCc, 1, 10, 0, "B0 0A 40" },
        { RemoteMidiAction::relativeCc, 0, 10, -63, "B0 0A 01" },
        { RemoteMidiAction::relativeCc, 16, 10, 63, "BF 0A 7F" },
        { RemoteMidiAction::relativeCc, 3, 10, 1, "B2 0A 41" },
        { RemoteMidiAction::relativeCc, 3, 10, -1, "B2 0A 3F" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        // Cleared on each pass, so the log holds exactly the one message for this case.
        backend.clearSentMessages();

        EXPECT_EQ (route (makeCommand (c.action, c.channel, c.number, c.value)), Result::sent);
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (backend.getSentHex ("arranger"), std::vector<std::string> { c.expected });
    }
}

TEST_F (RemoteMidiCommandRouterTest, RejectsInvalidCommandsWithTheFirstFailingRulesText)
{
    const juce::String tooLong ("MIDI event identifier is too long.");
    const juce::String badChannel ("Invalid MIDI channel or message number.");
    const juce::String badValue ("Invalid MIDI message value.");

    // 160 characters of two UTF-8 bytes each: 320 bytes, still within the limit.
    const auto longest = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 160);
    // The 160-character string is 320 UTF-8 bytes. The accepted and rejected ids differ by one
    // character and one byte, so these cases fix the boundary whichever unit the limit counts.
    ASSERT_EQ (longest.getNumBytesAsUTF8(), 320u);

    struct Case
    {
        const char* name;
        RemoteMidiCommand command;
        juce::String expected; // empty: accepted
    };

    auto withIds = [] (RemoteMidiCommand command, const juce::String& eventId, const juce::String& controlId)
    {
        command.eventId = eventId;
        command.controlId = controlId;
        return command;
    };

    const auto note = makeCommand (RemoteMidiAction::note, 1, 60, 100);
    // The rules are checked in order: id length, then channel and number, then value. The two
    // "before" cases break several rules at once and expect only the earliest rule's text.
    const Case cases[] = {
        { "event id of 160 characters", withIds (note, longest, "c"), {} },
        { "control id of 160 characters", withIds (note, {}, longest), {} },
        { "event id of 161 characters", withIds (note, longest + "x", "c"), tooLong },
        { "control id of 161 characters", withIds (note, "e", longest + "x"), tooLong },
        { "long id before bad channel", withIds (makeCommand (RemoteMidiAction::note, 17, 60, 200), longest + "x", "c"), tooLong },
        { "channel 17", makeCommand (RemoteMidiAction::note, 17, 60, 100), badChannel },
        { "channel -1", makeCommand (RemoteMidiAction::cc, -1, 7, 0), badChannel },
        { "number 128", makeCommand (RemoteMidiAction::cc, 1, 128, 0), badChannel },
        { "number -1", makeCommand (RemoteMidiAction::note, 1, -1, 0), badChannel },
        { "bad channel before bad value", makeCommand (RemoteMidiAction::note, 17, 60, 200), badChannel },
        { "note value 128", makeCommand (RemoteMidiAction::note, 1, 60, 128), badValue },
        { "note value -1", makeCommand (RemoteMidiAction::note, 1, 60, -1), badValue },
        { "cc value -1", makeCommand (RemoteMidiAction::cc, 1, 7, -1), badValue },
        { "cc value 128", makeCommand (RemoteMidiAction::cc, 1, 7, 128), badValue },
        { "relative step -64", makeCommand (RemoteMidiAction::relativeCc, 1, 7, -64), badValue },
        { "relative step 64", makeCommand (RemoteMidiAction::relativeCc, 1, 7, 64), badValue },
        { "relative step 100", makeCommand (RemoteMidiAction::relativeCc, 1, 7, 100), badValue },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        backend.clearSentMessages();

        // Seeded so the test can see that validate leaves the string alone when it accepts a
        // command.
        juce::String validationError ("untouched");
        EXPECT_EQ (c.command.validate (validationError), c.expected.isEmpty());
        EXPECT_EQ (validationError, c.expected.isEmpty() ? juce::String ("untouched") : c.expected);

        // route applies the same rules, sends nothing for a rejected command and exactly one
        // message for an accepted one.
        EXPECT_EQ (route (c.command), c.expected.isEmpty() ? Result::sent : Result::rejected);
        EXPECT_EQ (error, c.expected);
        EXPECT_EQ (sentCount(), c.expected.isEmpty() ? 1u : 0u);
    }
}

TEST_F (RemoteMidiCommandRouterTest, RepeatWithinThirtySecondsIsNotSentAgain)
{
    EXPECT_EQ (route (makeNote ("page-midi-1")), Result::sent);

    // A duplicate must clear whatever error is left over from earlier.
    error = "left over";
    now += 10.0;
    EXPECT_EQ (route (makeNote ("page-midi-1")), Result::duplicate);
    EXPECT_TRUE (error.isEmpty());

    // Exactly 30000 ms after the first send still counts as a repeat, and 30000.5 ms does not, so
    // the window includes its end.
    now = 1000.0 + 30000.0;
    EXPECT_EQ (route (makeNote ("page-midi-1")), Result::duplicate);
    EXPECT_EQ (sentCount(), 1u);

    now = 1000.0 + 30000.5;
    EXPECT_EQ (route (makeNote ("page-midi-1")), Result::sent);
    EXPECT_EQ (sentCount(), 2u);
}

TEST_F (RemoteMidiCommandRouterTest, RepeatsDoNotExtendHowLongAnEventIsRemembered)
{
    ASSERT_EQ (route (makeNote ("page-midi-1")), Result::sent);

    // If a repeat refreshed the stored time, the entry from 29000 would keep the id until 59000.
    // Because it does not, the send at 30001 goes through.
    for (const auto later : { 10000.0, 20000.0, 29000.0 })
    {
        now = 1000.0 + later;
        EXPECT_EQ (route (makeNote ("page-midi-1")), Result::duplicate);
    }

    now = 1000.0 + 30001.0;
    EXPECT_EQ (route (makeNote ("page-midi-1")), Result::sent);
}

TEST_F (RemoteMidiCommandRouterTest, IdentifiersAreComparedExactly)
{
    // The two ids differ only in letter case, and both are sent, so ids are compared case by case
    // exactly.
    ASSERT_EQ (route (makeNote ("Page-midi-1")), Result::sent);
    EXPECT_EQ (route (makeNote ("page-midi-1")), Result::sent);
    EXPECT_EQ (route (makeNote ("Page-midi-1")), Result::duplicate);
}

TEST_F (RemoteMidiCommandRouterTest, AnEmptyEventIdIsNeverARepeat)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (route (makeNote ({})), Result::sent);

    EXPECT_EQ (sentCount(), 3u);
}

TEST_F (RemoteMidiCommandRouterTest, AFailedSendIsNotRemembered)
{
    // Selecting an empty output leaves no device, so the send fails. The id from the failed send
    // is not recorded, which is why the same id is sent once a device is back.
    ASSERT_TRUE (manager.setOutputDevice ({}, error));

    EXPECT_EQ (route (makeNote ("page-midi-7")), Result::rejected);
    EXPECT_EQ (error, "Select a MIDI output device before sending a message.");

    ASSERT_TRUE (manager.setOutputDevice ("arranger", error));
    EXPECT_EQ (route (makeNote ("page-midi-7")), Result::sent);
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (sentCount(), 1u);
}

TEST_F (RemoteMidiCommandRouterTest, ClearRecentEventsForgetsEveryIdentifier)
{
    ASSERT_EQ (route (makeNote ("page-midi-1")), Result::sent);
    ASSERT_EQ (route (makeNote ("page-midi-2")), Result::sent);

    // After this call both ids count as new. Resending them records them again, so a third send of
    // page-midi-2 is a duplicate.
    router.clearRecentEvents();

    EXPECT_EQ (route (makeNote ("page-midi-1")), Result::sent);
    EXPECT_EQ (route (makeNote ("page-midi-2")), Result::sent);
    EXPECT_EQ (route (makeNote ("page-midi-2")), Result::duplicate);
}

TEST_F (RemoteMidiCommandRouterTest, KeepsAtMost4096IdentifiersAndEvictsTheOldest)
{
    const auto id = [] (int i) { return "page-midi-" + juce::String (i); };

    for (int i = 0; i < 4096; ++i)
    {
        // Each id gets its own time, and the whole run stays far inside thirty seconds, so only
        // the 4096-entry cap can push ids out.
        now += 1.0;
        ASSERT_EQ (route (makeNote (id (i))), Result::sent);
    }

    // 4096 remembered: nothing evicted yet.
    EXPECT_EQ (route (makeNote (id (0))), Result::duplicate);

    now += 1.0;
    // This is the 4097th identifier.
    ASSERT_EQ (route (makeNote (id (4096))), Result::sent);

    // With 4097 remembered, the next call pushes the oldest out first; each later call one more.
    EXPECT_EQ (route (makeNote (id (0))), Result::sent);
    // The call with id 0 pushed id 0 out and recorded it again as the newest. This call pushes out
    // id 1, so id 2 is still known and is a duplicate.
    EXPECT_EQ (route (makeNote (id (2))), Result::duplicate);
    EXPECT_EQ (route (makeNote (id (4096))), Result::duplicate);
}

TEST_F (RemoteMidiCommandRouterTest, EntriesReusedAfterManyEvictionsStillFindEveryIdentifier)
{
    // Long enough to live outside the text's own storage.
    const auto id = [] (int i) { return "a-page-with-a-long-name-midi-" + juce::String (i); };
    // Cycles the store three times over, 12288 ids in 12288 ms, still within the expiry window.
    constexpr int routed = 3 * 4096;

    for (int i = 0; i < routed; ++i)
    {
        now += 1.0;
        ASSERT_EQ (route (makeNote (id (i))), Result::sent);
    }

    // The first call pushes the 4097th newest out; the 4096 newest are all still known.
    for (int i = routed - 4096; i < routed; ++i)
        ASSERT_EQ (route (makeNote (id (i))), Result::duplicate) << i;

    // That id was the one pushed out by the first duplicate call, and id 0 was pushed out long
    // before, so both are sent again.
    EXPECT_EQ (route (makeNote (id (routed - 4097))), Result::sent);
    EXPECT_EQ (route (makeNote (id (0))), Result::sent);
}

TEST_F (RemoteMidiCommandRouterTest, EventsExpireInTheOrderTheyWereSent)
{
    ASSERT_EQ (route (makeNote ("first")), Result::sent);
    now += 5000.0;
    ASSERT_EQ (route (makeNote ("second")), Result::sent);

    // Now 31000.5: "first" (sent at 1000) is 30000.5 old and has expired, while "second" (sent at
    // 6000) is 25000.5 old and is kept.
    now += 25000.5;
    EXPECT_EQ (route (makeNote ("second")), Result::duplicate);
    EXPECT_EQ (route (makeNote ("first")), Result::sent);

    now += 5000.0;
    // At 36000.5, "second" is past 30000 and is sent again, while "first" was sent again 5000 ago
    // and is still a duplicate.
    EXPECT_EQ (route (makeNote ("second")), Result::sent);
    EXPECT_EQ (route (makeNote ("first")), Result::duplicate);
}

TEST_F (RemoteMidiCommandRouterTest, AClockThatStepsBackStillExpiresByTime)
{
    // "late" is recorded at 1000 and "early" at -9000, in the reverse of their time order.
    ASSERT_EQ (route (makeNote ("late")), Result::sent);
    now -= 10000.0;
    ASSERT_EQ (route (makeNote ("early")), Result::sent);

    now += 30000.5;
    // At 21000.5, "early" is 30000.5 old and is sent again, while "late" is only 20000.5 old.
    // Expiry therefore follows each entry's own time, not the order of insertion.
    EXPECT_EQ (route (makeNote ("early")), Result::sent);
    EXPECT_EQ (route (makeNote ("late")), Result::duplicate);
}

TEST (RemoteMidiHelpers, ApplyTheSharedNumericRules)
{
    // Channels 0 through 16 are valid, with 0 and 1 both meaning the first channel; data bytes are
    // 0 through 127.
    for (int value : { 0, 1, 16 })
        EXPECT_TRUE (isMidiChannel (value)) << value;

    for (int value : { -1, 17, std::numeric_limits<int>::min() })
        EXPECT_FALSE (isMidiChannel (value)) << value;

    EXPECT_TRUE (isMidiDataByte (0));
    EXPECT_TRUE (isMidiDataByte (127));
    EXPECT_FALSE (isMidiDataByte (128));
    EXPECT_FALSE (isMidiDataByte (-1));

    struct Case
    {
        int delta, clamped, encoded;
    };

    // Each case is delta, clamped and encoded. A delta is clamped to -63 through 63 and encoded as
    // 64 + clamped; for example, -1000 becomes -63 and then 1, and 64 becomes 63 and then 127.
    const Case cases[] = { { -1000, -63, 1 }, { -63, -63, 1 }, { -1, -1, 63 }, { 0, 0, 64 }, { 1, 1, 65 }, { 63, 63, 127 }, { 64, 63, 127 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delta);
        EXPECT_EQ (clampRelativeDelta (c.delta), c.clamped);
        EXPECT_EQ (encodeRelativeDelta (c.delta), c.encoded);
    }

    // Number 200 comes out as 0x48, its low seven bits (200 - 128 = 72), and the step 500 is
    // clamped to 63, giving 7F.
    EXPECT_EQ (FakeMidiPortBackend::toHex (makeRelativeControllerMessage (16, 200, 500)), "BF 48 7F");
    EXPECT_EQ (FakeMidiPortBackend::toHex (makeRelativeControllerMessage (0, 1, -500)), "B0 01 01");
}
