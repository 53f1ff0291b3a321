// What the router keeps of each owner's notes and pedals, and what reaches the output when an
// owner goes away, when everything ends at once, and while only releases may go out.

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
};

Step on (Owner owner, int note, int channel = 1) { return { owner, RemoteMidiAction::note, note, 100, channel }; }
Step off (Owner owner, int note) { return { owner, RemoteMidiAction::note, note, 0 }; }
Step controller (Owner owner, int number, int value) { return { owner, RemoteMidiAction::cc, number, value }; }
Step relative (Owner owner, int number, int delta) { return { owner, RemoteMidiAction::relativeCc, number, delta }; }

RemoteMidiCommand commandOf (const Step& step, const juce::String& eventId = {})
{
    RemoteMidiCommand command;
    command.eventId = eventId;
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
        { "a held sustain pedal is let go", { controller (firstPage, 64, 127) }, { "B0 40 00" } },
        { "a sustain pedal let go", { controller (firstPage, 64, 127), controller (firstPage, 64, 0) }, {} },
        { "a fader holds nothing", { controller (firstPage, 7, 127) }, {} },
        { "a relative step on the sustain controller holds nothing", { relative (firstPage, 64, 10) }, {} },
        { "a command without an owner is no page's", { on (nobody, 60) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RemoteMidiCommandRouter fresh { manager };

        for (auto owner : { firstPage, secondPage })
            fresh.openHeldNotes (owner);

        for (const auto& step : c.steps)
            ASSERT_EQ (fresh.route (commandOf (step), step.owner, Scope::everything, error), Result::sent);

        takeSent();
        fresh.endHeldNotes (firstPage);
        EXPECT_EQ (takeSent(), c.releases);

        fresh.endHeldNotes (firstPage);
        EXPECT_EQ (takeSent(), Hex {}) << "a second end finds nothing";
    }
}

TEST_F (RemoteMidiCommandRouterHeldNotesTest, AGroupsMembersAndItsOwnCommandsShareOneRecordThatEndsWithTheLastMember)
{
    router.openHeldNotes (firstPage, group);
    router.openHeldNotes (secondPage, group);

    // Before the group exists, a command routed for it is no one's.
    play ({ on (group, 50) });
    router.joinHeldNotesGroup (firstPage);

    // Started by a datagram, ended through a member's session; and the other way round.
    play ({ on (group, 60), off (firstPage, 60), on (firstPage, 62), off (group, 62), on (group, 64) });

    // The second member brings what it held before it joined.
    play ({ on (secondPage, 66) });
    router.joinHeldNotesGroup (secondPage);
    router.joinHeldNotesGroup (secondPage);
    takeSent();

    router.endHeldNotes (firstPage);
    EXPECT_EQ (takeSent(), Hex {}) << "a member is still there";

    router.endHeldNotes (secondPage);
    EXPECT_EQ (takeSent(), (Hex { "80 40 00", "80 42 00" }));

    // The group has gone with its last member: its commands are no one's again.
    play ({ on (group, 68) });
    takeSent();
    router.endHeldNotes (group);
    EXPECT_EQ (takeSent(), Hex {});

    router.endAllHeldNotes();
    EXPECT_EQ (takeSent(), (Hex { "80 32 00", "80 44 00" }));
}

TEST_F (RemoteMidiCommandRouterHeldNotesTest, EndingEverythingReleasesEachNoteOnceThenRunsTheChangeBeforeAnyCommand)
{
    router.openHeldNotes (firstPage);
    router.openHeldNotes (secondPage);
    play ({ on (firstPage, 60), on (secondPage, 60), on (firstPage, 62), on (nobody, 70), controller (secondPage, 64, 127) });
    takeSent();

    Hex sentBeforeTheChange;
    router.endAllHeldNotes ([&]
    {
        sentBeforeTheChange = backend.getSentHex ("arranger");
        ASSERT_TRUE (manager.setOutputDevice ("synth", error));
    });

    EXPECT_EQ (sentBeforeTheChange, (Hex { "80 3C 00", "80 3E 00", "80 46 00", "B0 40 00" }));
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
        { "the held pedal let go", controller (firstPage, 64, 0), "", Result::sent, { "B0 40 00" } },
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

TEST_F (RemoteMidiCommandRouterHeldNotesTest, TheOwnersHoldingNotesAreThoseWhoseRecordHoldsANoteOrPedalNow)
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
        { "a held pedal", { controller (secondPage, 64, 127) }, { secondPage } },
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
