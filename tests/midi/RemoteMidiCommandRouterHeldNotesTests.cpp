// What the router keeps of each owner's notes, and what reaches the output when an owner goes
// away, when a note several owners hold is let go, when everything ends at once, while only
// releases may go out, and while the output is gone.

#include "midi/RemoteMidiCommandRouter.h"
#include "support/FakeMidiPortBackend.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvanta::midi;
using corvanta::test::FakeMidiPortBackend;
using Result = RemoteMidiCommandRouter::Result;
using Scope = RemoteMidiCommandRouter::Scope;
using Owner = RemoteMidiCommandRouter::NoteOwner;

namespace
{
using Hex = std::vector<std::string>;

constexpr Owner firstPage = 1, secondPage = 2, group = Owner (1) << 63;
constexpr Owner nobody = RemoteMidiCommandRouter::noOwner;

/** One command of an owner; a note's value 0 is its note-off. */
struct Step
{
    Owner owner;
    RemoteMidiAction action;
    int number, value;
    int channel = 1;
    const char* control = "";  // the pad pressed, its control identifier
    const char* eventId = "";
    Scope scope = Scope::everything;
};

Step on (Owner owner, int note, int channel = 1) { return { owner, RemoteMidiAction::note, note, 100, channel }; }
Step off (Owner owner, int note) { return { owner, RemoteMidiAction::note, note, 0 }; }
Step controller (Owner owner, int number, int value) { return { owner, RemoteMidiAction::cc, number, value }; }
Step relative (Owner owner, int number, int delta) { return { owner, RemoteMidiAction::relativeCc, number, delta }; }

Step on (Owner owner, int note, const char* pad)
{
    auto step = on (owner, note);
    step.control = pad;
    return step;
}

Step off (Owner owner, int note, const char* pad)
{
    auto step = off (owner, note);
    step.control = pad;
    return step;
}

Step late (Step step)
{
    step.scope = Scope::lateReleasesOnly;
    return step;
}

Step whileOnlyReleasesGo (Step step)
{
    step.scope = Scope::releasesOnly;
    return step;
}

Step named (Step step, const char* eventId)
{
    step.eventId = eventId;
    return step;
}

RemoteMidiCommand commandOf (const Step& step, const juce::String& eventId = {})
{
    RemoteMidiCommand command;
    command.eventId = eventId.isNotEmpty() ? eventId : juce::String (step.eventId);
    command.controlId = step.control;
    command.action = step.action;
    command.channel = step.channel;
    command.number = step.number;
    command.value = step.value;
    return command;
}

class RemoteMidiCommandRouterHeldNotesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.addOutput ("arranger");
        backend.addOutput ("synth");
        ASSERT_TRUE (manager.setOutputDevice ("arranger", error));
    }

    Result play (const Step& step, Scope scope = Scope::everything, const juce::String& eventId = {})
    {
        return router.route (commandOf (step, eventId), step.owner, scope, error);
    }

    void play (std::initializer_list<Step> steps)
    {
        for (const auto& step : steps)
            ASSERT_EQ (play (step), Result::sent);
    }

    /** A router of its own, on which both pages have opened their records and played the steps. */
    std::unique_ptr<RemoteMidiCommandRouter> playOnAFreshRouter (const std::vector<Step>& steps)
    {
        auto fresh = std::make_unique<RemoteMidiCommandRouter> (manager);

        for (auto owner : { firstPage, secondPage })
            fresh->openHeldNotes (owner);

        for (const auto& step : steps)
            EXPECT_EQ (fresh->route (commandOf (step), step.owner, Scope::everything, error), Result::sent);

        return fresh;
    }

    /** A router on that clock with two sockets of one device open, the holder pressing the pad's note 60; nothing sent since. */
    std::unique_ptr<RemoteMidiCommandRouter> holdThePad (double& now, Owner holder, Owner lifter)
    {
        auto fresh = std::make_unique<RemoteMidiCommandRouter> (manager, [&now] { return now; });
        fresh->openHeldNotes (holder, group);
        fresh->openHeldNotes (lifter, group);
        EXPECT_EQ (fresh->route (commandOf (on (holder, 60, "pad")), holder, Scope::everything, error), Result::sent);
        takeSent();
        return fresh;
    }

    /** What reached the output since the last call. */
    Hex takeSent (const juce::String& output = "arranger")
    {
        const auto sent = backend.getSentHex (output);
        backend.clearSentMessages();
        return sent;
    }

    FakeMidiPortBackend backend;
    MidiDeviceManager manager { backend };
    RemoteMidiCommandRouter router { manager };
    juce::String error;
};
} // namespace

TEST_F (RemoteMidiCommandRouterHeldNotesTest, AnOwnerThatGoesAwayReleasesWhatItLeftHeldAndNothingElse)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        Hex releases; // when the first page goes away
    };

    const Case cases[] = {
        { "two notes held", { on (firstPage, 60), on (firstPage, 62) }, { "80 3C 00", "80 3E 00" } },
        { "a note the page ended", { on (firstPage, 60), off (firstPage, 60) }, {} },
        { "a note started twice ends once", { on (firstPage, 60), on (firstPage, 60) }, { "80 3C 00" } },
        { "one note of two ended", { on (firstPage, 60), on (firstPage, 62), off (firstPage, 60) }, { "80 3E 00" } },
        { "channel 16", { on (firstPage, 60, 16) }, { "8F 3C 00" } },
        { "the other page's notes are not touched", { on (firstPage, 60), on (secondPage, 64) }, { "80 3C 00" } },
        { "a note the other page still holds is left to it", { on (firstPage, 60), on (secondPage, 60) }, {} },
        { "the other page ending the same note ends nothing of this one's", { on (firstPage, 60), off (secondPage, 60) }, { "80 3C 00" } },
        { "a fader holds nothing", { controller (firstPage, 7, 127) }, {} },
        { "nor does a fader on controller 64", { controller (firstPage, 64, 80) }, {} },
        { "nor on 66", { controller (firstPage, 66, 80) }, {} },
        { "nor on 67", { controller (firstPage, 67, 80) }, {} },
        { "a relative step on the sustain controller holds nothing", { relative (firstPage, 64, 10) }, {} },
        { "a command without an owner is no page's", { on (nobody, 60) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fresh = playOnAFreshRouter (c.steps);

        takeSent();
        fresh->endHeldNotes (firstPage);
        EXPECT_EQ (takeSent(), c.releases);

        fresh->endHeldNotes (firstPage);
        EXPECT_EQ (takeSent(), Hex {}) << "a second end finds nothing";
    }
}

TEST_F (RemoteMidiCommandRouterHeldNotesTest, AGroupsMembersAndItsOwnCommandsShareOneRecordThatEndsWithTheLastMember)
{
    router.openHeldNotes (firstPage, group);
    router.openHeldNotes (secondPage, group);

    // A datagram before any member joined is the group's all the same.
    play ({ on (group, 50) });
    router.joinHeldNotesGroup (firstPage);

    // Started by a datagram, ended through a member's session; and the other way round.
    play ({ on (group, 60), off (firstPage, 60), on (firstPage, 62), off (group, 62), on (group, 64) });

    // The second member brings what it held before it joined.
    play ({ on (secondPage, 66) });
    router.joinHeldNotesGroup (secondPage);
    router.joinHeldNotesGroup (secondPage);
    takeSent();

    router.endHeldNotes (group);
    EXPECT_EQ (takeSent(), Hex {}) << "the group's own key is no member";

    router.endHeldNotes (firstPage);
    EXPECT_EQ (takeSent(), Hex {}) << "a member is still there";

    router.endHeldNotes (secondPage);
    EXPECT_EQ (takeSent(), (Hex { "80 32 00", "80 40 00", "80 42 00" }));

    // After the last member the group's next datagram starts a record of its own again.
    play ({ on (group, 68) });
    takeSent();
    router.endAllHeldNotes();
    EXPECT_EQ (takeSent(), (Hex { "80 44 00" }));
}

// The same note pressed on two pages, or on a page and a hosting app, sounds until the last finger
// lifts; a note-off that another holder's note outlives is answered as sent.
TEST_F (RemoteMidiCommandRouterHeldNotesTest, ANoteSeveralOwnersHoldEndsWithTheLastHoldersNoteOff)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        Hex sent;
    };

    const Hex bothPress { "90 3C 64", "90 3C 64" };
    const Hex bothPressThenEnd { "90 3C 64", "90 3C 64", "80 3C 00" };

    const Case cases[] = {
        { "the first lets go", { on (firstPage, 60), on (secondPage, 60), off (firstPage, 60) }, bothPress },
        { "then the second", { on (firstPage, 60), on (secondPage, 60), off (firstPage, 60), off (secondPage, 60) }, bothPressThenEnd },
        { "the other way round", { on (firstPage, 60), on (secondPage, 60), off (secondPage, 60), off (firstPage, 60) }, bothPressThenEnd },
        { "one page letting go twice", { on (firstPage, 60), on (secondPage, 60), off (firstPage, 60), off (firstPage, 60) }, bothPress },
        { "a page that never pressed it", { on (firstPage, 60), off (secondPage, 60) }, { "90 3C 64" } },
        { "a hosting app's datagram and a page", { on (group, 60), on (firstPage, 60), off (group, 60), off (firstPage, 60) }, bothPressThenEnd },
        { "the same note on another channel", { on (firstPage, 60), on (secondPage, 60, 2), off (firstPage, 60) }, { "90 3C 64", "91 3C 64", "80 3C 00" } },
        { "a note no one holds", { off (firstPage, 60) }, { "80 3C 00" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        playOnAFreshRouter (c.steps);
        EXPECT_EQ (takeSent(), c.sent);
    }
}

// Two pads of one page set to the same note: the note is held per press, not per page.
TEST_F (RemoteMidiCommandRouterHeldNotesTest, ANoteTwoPadsOfOnePageHoldEndsWithTheLastPress)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        Hex sent, releasedWhenThePageGoes;
    };

    const Hex bothPress { "90 28 64", "90 28 64" };
    const Hex bothPressThenEnd { "90 28 64", "90 28 64", "80 28 00" };
    const Hex ended { "80 28 00" };

    // The first page's pads 1 and 2, both set to note 40.
    const auto pressOne = on (firstPage, 40, "control-1"), pressTwo = on (firstPage, 40, "control-2");
    const auto liftOne = off (firstPage, 40, "control-1"), liftTwo = off (firstPage, 40, "control-2");

    const Case cases[] = {
        { "the first lets go", { pressOne, pressTwo, liftOne }, bothPress, ended },
        { "then the second", { pressOne, pressTwo, liftOne, liftTwo }, bothPressThenEnd, {} },
        { "the other way round", { pressOne, pressTwo, liftTwo, liftOne }, bothPressThenEnd, {} },
        { "one pad letting go twice", { pressOne, pressTwo, liftOne, liftOne }, bothPress, ended },
        { "a pad that never pressed", { pressOne, liftTwo }, { "90 28 64" }, ended },
        { "a pad whose press came too late", { pressOne, late (pressTwo), liftTwo }, { "90 28 64" }, ended },
        { "one pad pressed twice ends once", { pressOne, pressOne, liftOne }, bothPressThenEnd, {} },
        { "the same pad on another page", { pressOne, on (secondPage, 40, "control-1"), liftOne }, bothPress, {} },
        { "a hosting app's two pads, by datagram and by socket", { on (group, 40, "control-1"), pressTwo, liftOne, off (group, 40, "control-2") }, bothPressThenEnd, {} },
        { "commands that name no pad are one press", { on (firstPage, 40), on (firstPage, 40), off (firstPage, 40) }, bothPressThenEnd, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RemoteMidiCommandRouter fresh { manager };
        fresh.openHeldNotes (firstPage, group);
        fresh.openHeldNotes (secondPage);
        fresh.joinHeldNotesGroup (firstPage);

        for (const auto& step : c.steps)
            EXPECT_NE (fresh.route (commandOf (step), step.owner, step.scope, error), Result::rejected);

        EXPECT_EQ (takeSent(), c.sent);

        fresh.endHeldNotes (firstPage);
        EXPECT_EQ (takeSent(), c.releasedWhenThePageGoes);
    }
}

// A page that lost its socket opens another from the same device, and the finger lifts before the
// server has noticed that the old one is gone: the lift ends the note, also when the old socket's
// last frames were held back by a stall and have only just come. A socket of the same device that
// is still heard from may be another tab, whose finger still holds: the lift is kept, and ends the
// press once that socket is silent or gone. Another device's is another finger.
TEST_F (RemoteMidiCommandRouterHeldNotesTest, ANoteOffEndsWhatTheSameDevicesEarlierSocketHeldOnceThatSocketIsSilentAndIsKeptUntilThen)
{
    constexpr Owner oldSocket = 3, newSocket = 4, otherDevice = 5, otherGroup = group + 1;
    constexpr auto silence = RemoteMidiCommandRouter::silentOwnerMilliseconds;

    struct Case
    {
        const char* name;
        double heartbeatAnsweredAt;                  // by the old socket; none when negative
        std::vector<std::pair<double, Step>> after;  // after the old socket's press, at a time
        Step lift;
        double liftAt;
        Result lifted;
        Hex sentByTheLift, sentOnceTheOldSocketIsSilent, sentWhenTheOldSocketEnds;
    };

    const Hex ended { "80 3C 00" };

    const Case cases[] = {
        { "the same device, its old socket silent", -1, {}, off (newSocket, 60, "pad"), silence + 1, Result::sent, ended, {}, {} },
        { "the same device, its old socket heard since only through what a stall held back",
          -1, { { silence, late (controller (oldSocket, 7, 10)) }, { silence, late (on (oldSocket, 62, "other pad")) } },
          off (newSocket, 60, "pad"), silence + 1, Result::sent, ended, {}, {} },
        { "the same device, just after the press", -1, {}, off (newSocket, 60, "pad"), silence, Result::kept, {}, ended, {} },
        { "another tab that answered the heartbeat", 1000, {}, off (newSocket, 60, "pad"), 1000 + silence, Result::kept, {}, ended, {} },
        { "another tab that moved a fader", -1, { { 1000, controller (oldSocket, 7, 10) } }, off (newSocket, 60, "pad"), 1000 + silence, Result::kept, {}, ended, {} },
        { "another tab whose fader was refused", -1, { { 1000, whileOnlyReleasesGo (controller (oldSocket, 7, 10)) } }, off (newSocket, 60, "pad"), 1000 + silence,
          Result::kept, {}, ended, {} },
        { "another tab whose finger holds, the lifting tab's press dropped as late",
          5000, { { 5100, late (on (newSocket, 60, "pad")) } }, off (newSocket, 60, "pad"), 5200, Result::kept, {}, ended, {} },
        { "a pad the old socket did not press", -1, {}, off (newSocket, 60, "other pad"), silence + 1, Result::sent, {}, {}, ended },
        { "another device", -1, {}, off (otherDevice, 60, "pad"), silence + 1, Result::sent, {}, {}, ended },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double now = 1000.0;
        RemoteMidiCommandRouter fresh { manager, [&now] { return now; } };
        fresh.openHeldNotes (oldSocket, group);
        fresh.openHeldNotes (newSocket, group);
        fresh.openHeldNotes (otherDevice, otherGroup);

        ASSERT_EQ (fresh.route (commandOf (on (oldSocket, 60, "pad")), oldSocket, Scope::everything, error), Result::sent);

        if (c.heartbeatAnsweredAt >= 0)
        {
            now = 1000.0 + c.heartbeatAnsweredAt;
            fresh.hearFrom (oldSocket);
        }

        for (const auto& [at, step] : c.after)
        {
            now = 1000.0 + at;
            fresh.route (commandOf (step), step.owner, step.scope, error);
        }

        takeSent();
        now = 1000.0 + c.liftAt;
        EXPECT_EQ (fresh.route (commandOf (c.lift), c.lift.owner, Scope::everything, error), c.lifted);
        EXPECT_EQ (takeSent(), c.sentByTheLift);

        // The server's watch, a few times a second: at the lift, and once the old socket is silent.
        fresh.endQuietRecords();
        EXPECT_EQ (takeSent(), Hex {}) << "not silent for long enough yet";
        now += silence + 1.0;
        fresh.endQuietRecords();
        EXPECT_EQ (takeSent(), c.sentOnceTheOldSocketIsSilent);

        fresh.endHeldNotes (oldSocket);
        EXPECT_EQ (takeSent(), c.sentWhenTheOldSocketEnds);
    }
}

// A lift kept for another socket's press ends it when that socket ends before it falls silent,
// and nothing at all when that socket lets go of the press itself first, even when it presses
// the same pad again: a lift belongs to the press it was made for.
TEST_F (RemoteMidiCommandRouterHeldNotesTest, AKeptLiftEndsOnlyThePressItWasKeptFor)
{
    constexpr Owner holder = 3, lifter = 4;
    constexpr auto silence = RemoteMidiCommandRouter::silentOwnerMilliseconds;

    struct Case
    {
        const char* name;
        std::vector<Step> holderAfterTheLift;
        bool holderEnds; // before it falls silent
        Hex sentAfterTheLift, sentOnceSilent, sentWhenTheHolderEnds;
    };

    const Case cases[] = {
        { "the holder ends", {}, true, { "80 3C 00" }, {}, {} },
        { "the holder lets go itself", { off (holder, 60, "pad") }, false, { "80 3C 00" }, {}, {} },
        { "the holder lets go and presses again", { off (holder, 60, "pad"), on (holder, 60, "pad") }, false, { "80 3C 00", "90 3C 64" }, {}, { "80 3C 00" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double now = 1000.0;
        const auto pressed = holdThePad (now, holder, lifter);
        auto& fresh = *pressed;

        now += 100.0;
        ASSERT_EQ (fresh.route (commandOf (off (lifter, 60, "pad")), lifter, Scope::everything, error), Result::kept);
        takeSent();

        for (const auto& step : c.holderAfterTheLift)
            fresh.route (commandOf (step), step.owner, step.scope, error);

        if (c.holderEnds)
            fresh.endHeldNotes (holder);

        EXPECT_EQ (takeSent(), c.sentAfterTheLift);

        now += silence + 1.0;
        fresh.endQuietRecords();
        EXPECT_EQ (takeSent(), c.sentOnceSilent);

        fresh.endHeldNotes (holder);
        EXPECT_EQ (takeSent(), c.sentWhenTheHolderEnds);
    }
}

// A device that sends one lift again and again under new event identifiers, while the socket
// holding the press is still heard from, keeps one lift, and the press still ends once.
TEST_F (RemoteMidiCommandRouterHeldNotesTest, ALiftSentAgainAndAgainIsKeptOnce)
{
    constexpr Owner holder = 3, lifter = 4;
    double now = 1000.0;
    const auto pressed = holdThePad (now, holder, lifter);
    auto& fresh = *pressed;

    for (int repeat = 0; repeat < 1000; ++repeat)
        ASSERT_EQ (fresh.route (commandOf (off (lifter, 60, "pad"), "lift-" + juce::String (repeat)), lifter, Scope::everything, error), Result::kept);

    EXPECT_EQ (fresh.getKeptLiftCount(), 1u);

    now += RemoteMidiCommandRouter::silentOwnerMilliseconds + 1.0;
    fresh.endQuietRecords();
    EXPECT_EQ (takeSent(), (Hex { "80 3C 00" }));
    EXPECT_EQ (fresh.getKeptLiftCount(), 0u);
}

// A group's datagrams can come before any of its sessions joined, or after the last has gone:
// nobody's session ends those notes, so the quiet does. Any datagram breaks the quiet: a hosting
// app that moves a fader while a finger holds a chord is still there; but not one that a stall
// held back, which says nothing of now.
TEST_F (RemoteMidiCommandRouterHeldNotesTest, ARecordNoSessionKeepsEndsItsNotesOnceNothingCameForItForThreeSeconds)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<double, Step>> commands; // at a time
        double quietFrom;                              // the last of them that breaks the quiet
        bool memberJoins;
        Hex endedWhenQuiet, leftAfterwards;
    };

    const Case cases[] = {
        { "a datagram's note", { { 0, on (group, 60) } }, 0, false, { "80 3C 00" }, {} },
        { "each note starts the wait again", { { 0, on (group, 60) }, { 2000, on (group, 62) } }, 2000, false, { "80 3C 00", "80 3E 00" }, {} },
        { "so does a control change", { { 0, on (group, 60) }, { 2000, controller (group, 7, 10) } }, 2000, false, { "80 3C 00" }, {} },
        { "a relative step", { { 0, on (group, 60) }, { 2000, relative (group, 10, 1) } }, 2000, false, { "80 3C 00" }, {} },
        { "a repeat of a datagram", { { 0, named (on (group, 60), "chord") }, { 2000, named (on (group, 60), "chord") } }, 2000, false, { "80 3C 00" }, {} },
        { "not a control change too late to play", { { 0, on (group, 60) }, { 2000, late (controller (group, 7, 10)) } }, 0, false, { "80 3C 00" }, {} },
        { "a control change refused", { { 0, on (group, 60) }, { 2000, whileOnlyReleasesGo (controller (group, 7, 10)) } }, 2000, false, { "80 3C 00" }, {} },
        { "a control change out of range", { { 0, on (group, 60) }, { 2000, controller (group, 7, 200) } }, 2000, false, { "80 3C 00" }, {} },
        { "a note that ended", { { 0, on (group, 60) }, { 0, off (group, 60) } }, 0, false, {}, {} },
        { "a session joined after the first datagram", { { 0, on (group, 60) } }, 0, true, {}, { "80 3C 00" } },
        { "a note a page holds too", { { 0, on (group, 60) }, { 0, on (secondPage, 60) } }, 0, false, {}, { "80 3C 00" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double now = 1000.0;
        RemoteMidiCommandRouter timed { manager, [&now] { return now; } };
        timed.openHeldNotes (firstPage, group);
        timed.openHeldNotes (secondPage);

        for (const auto& [at, step] : c.commands)
        {
            now = 1000.0 + at;
            timed.route (commandOf (step), step.owner, step.scope, error);
        }

        if (c.memberJoins)
            timed.joinHeldNotesGroup (firstPage);

        takeSent();
        now = 1000.0 + c.quietFrom + RemoteMidiCommandRouter::quietRecordMilliseconds;
        timed.endQuietRecords();
        EXPECT_EQ (takeSent(), Hex {}) << "not quiet for long enough yet";

        now += 1.0;
        timed.endQuietRecords();
        EXPECT_EQ (takeSent(), c.endedWhenQuiet);

        timed.endAllHeldNotes();
        EXPECT_EQ (takeSent(), c.leftAfterwards);
    }
}

// A key let go while the arranger's cable was loose must not leave the arranger sounding once
// it is back; what went out that way is not ended again.
TEST_F (RemoteMidiCommandRouterHeldNotesTest, ANoteOffRefusedWhileTheOutputIsGoneGoesOutWhenTheSameOutputIsBack)
{
    router.openHeldNotes (firstPage);
    router.openHeldNotes (secondPage);
    play ({ on (firstPage, 60), on (firstPage, 62), on (secondPage, 64) });

    backend.removeOutput ("arranger");
    ASSERT_TRUE (manager.reopenDevices (error));
    takeSent();

    EXPECT_EQ (play (off (firstPage, 60)), Result::rejected);
    EXPECT_EQ (error, MidiDeviceManager::noOutputText);
    EXPECT_EQ (play (off (firstPage, 61)), Result::rejected) << "a note no one holds";
    router.endHeldNotes (secondPage);

    backend.addOutput ("arranger");
    ASSERT_TRUE (manager.reopenDevices (error));
    EXPECT_EQ (takeSent(), (Hex { "80 3C 00", "80 40 00" }));

    router.endHeldNotes (firstPage);
    EXPECT_EQ (takeSent(), Hex { "80 3E 00" });
}

TEST_F (RemoteMidiCommandRouterHeldNotesTest, EndingEverythingReleasesEachNoteOnceThenRunsTheChangeBeforeAnyCommand)
{
    router.openHeldNotes (firstPage);
    router.openHeldNotes (secondPage);
    play ({ on (firstPage, 60), on (secondPage, 60), on (firstPage, 62), on (nobody, 70), controller (secondPage, 64, 80) });
    takeSent();

    Hex sentBeforeTheChange;
    router.endAllHeldNotes ([&]
    {
        sentBeforeTheChange = backend.getSentHex ("arranger");
        ASSERT_TRUE (manager.setOutputDevice ("synth", error));
    });

    EXPECT_EQ (sentBeforeTheChange, (Hex { "80 3C 00", "80 3E 00", "80 46 00" }));
    EXPECT_EQ (takeSent ("arranger"), sentBeforeTheChange);
    EXPECT_EQ (takeSent ("synth"), Hex {});

    // The records stay open, emptied: what a page starts now is its own again.
    router.endHeldNotes (secondPage);
    EXPECT_EQ (takeSent ("synth"), Hex {});
    play ({ on (firstPage, 61) });
    router.endHeldNotes (firstPage);
    EXPECT_EQ (takeSent ("synth"), (Hex { "90 3D 64", "80 3D 00" }));
}

TEST_F (RemoteMidiCommandRouterHeldNotesTest, WhileOnlyReleasesMayGoOutWhatAnOwnerHoldsCanStillEnd)
{
    router.openHeldNotes (firstPage);
    router.openHeldNotes (secondPage);
    ASSERT_EQ (play (on (firstPage, 60), Scope::everything, "held-60"), Result::sent);
    play ({ on (firstPage, 62), controller (firstPage, 64, 127), on (secondPage, 64), on (nobody, 72) });
    takeSent();

    struct Case
    {
        const char* name;
        Step step;
        const char* eventId;
        Result expected;
        Hex sent;
    };

    const Case cases[] = {
        { "a new note", on (firstPage, 61), "", Result::refused, {} },
        { "a held note again", on (firstPage, 62), "", Result::refused, {} },
        { "a fader", controller (firstPage, 7, 10), "", Result::refused, {} },
        { "a relative step", relative (firstPage, 10, -1), "", Result::refused, {} },
        { "the end of a note never started", off (firstPage, 61), "", Result::refused, {} },
        { "the end of another page's note", off (firstPage, 64), "", Result::refused, {} },
        { "the end of a held note", off (firstPage, 60), "", Result::sent, { "80 3C 00" } },
        { "the same end again", off (firstPage, 60), "", Result::refused, {} },
        { "a fader on 64 back to 0", controller (firstPage, 64, 0), "", Result::refused, {} },
        { "the end of a note no one owned", off (firstPage, 72), "", Result::sent, { "80 48 00" } },
        { "a repeat of an event that went out", on (firstPage, 60), "held-60", Result::refused, {} },
        { "a repeated end that went out", off (firstPage, 62), "end-62", Result::sent, { "80 3E 00" } },
        { "which is a repeat the second time", off (firstPage, 62), "end-62", Result::duplicate, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (play (c.step, Scope::releasesOnly, c.eventId), c.expected);
        EXPECT_EQ (takeSent(), c.sent);
    }

    router.endHeldNotes (firstPage);
    EXPECT_EQ (takeSent(), Hex {}) << "everything it held has ended";

    router.endAllHeldNotes();
    EXPECT_EQ (takeSent(), Hex { "80 40 00" }) << "only the other page's note is left";
}

TEST_F (RemoteMidiCommandRouterHeldNotesTest, TheOwnersHoldingNotesAreThoseWhoseRecordHoldsANoteNow)
{
    constexpr Owner firstMember = 3, secondMember = 4;

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<Owner> holding;
    };

    const Case cases[] = {
        { "nothing played", {}, {} },
        { "a held note", { on (firstPage, 60) }, { firstPage } },
        { "a note that ended", { on (firstPage, 60), off (firstPage, 60) }, {} },
        { "a fader on 64", { controller (secondPage, 64, 127) }, {} },
        { "a fader", { controller (firstPage, 7, 127) }, {} },
        { "a note without an owner", { on (nobody, 60) }, {} },
        { "a note of the group, held for every member", { on (group, 60) }, { firstMember, secondMember, group } },
        { "a member's note, held for the group", { on (secondMember, 60) }, { firstMember, secondMember, group } },
        { "a group's note that a member ended", { on (group, 60), off (firstMember, 60) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RemoteMidiCommandRouter fresh { manager };
        fresh.openHeldNotes (firstPage);
        fresh.openHeldNotes (secondPage);

        for (auto member : { firstMember, secondMember })
        {
            fresh.openHeldNotes (member, group);
            fresh.joinHeldNotesGroup (member);
        }

        for (const auto& step : c.steps)
            ASSERT_EQ (fresh.route (commandOf (step), step.owner, Scope::everything, error), Result::sent);

        auto holding = fresh.findOwnersHoldingNotes();
        std::sort (holding.begin(), holding.end());
        EXPECT_EQ (holding, c.holding);
    }
}
