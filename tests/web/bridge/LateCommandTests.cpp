// A press that reaches the program seconds after the musician made it, because the page's link
// stalled and TCP delivered it when the link came back: the page's stamp and the session's
// measure of the page's clock decide, and a late start or position is dropped without a word,
// while the end of a note that sounds always goes out. Also the measure itself over a long set
// and across a stall longer than its window. And a late press on one tab of a device while
// another tab holds the same note.

#include "midi/MidiDeviceManager.h"
#include "midi/RemoteMidiCommandRouter.h"
#include "support/FakeMidiPortBackend.h"
#include "web/bridge/CommandAgeRule.h"
#include "web/bridge/HostingAppSessions.h"
#include "web/bridge/MidiCommandHandler.h"

#include <gtest/gtest.h>

using namespace corvanta;
using web::CommandAgeRule;

namespace
{
using Hex = std::vector<std::string>;

constexpr web::LocalHttpServer::SessionId pageSession = 1, anotherTab = 2;

// The page's clock started this long before the program's: the two share no zero.
constexpr double pageClockStart = 123456.0;

// What the quickest path takes; every age below is on top of it.
constexpr double quickestTransit = 20.0;

/** One page session against the real router, on a clock the test moves. */
struct PageOnHandler
{
    PageOnHandler()
    {
        backend.addOutput ("arranger");
        juce::String error;
        manager.setOutputDevice ("arranger", error);
        handler.handleWebSocketOpened (pageSession, "127.0.0.1");
    }

    /** The page's stamp for a message made ageMs before it would have arrived by the quickest path. */
    static double stampAged (double now, double ageMs) { return now - pageClockStart - quickestTransit - ageMs; }

    std::string send (const std::string& body, std::optional<double> ageMs, web::LocalHttpServer::SessionId session = pageSession)
    {
        auto text = "{" + body;

        if (ageMs.has_value())
            text += ",\"madeAt\":" + std::to_string (stampAged (now, *ageMs));

        return handler.handleWebSocketMessage (session, text + "}").toStdString();
    }

    void answerHeartbeat()
    {
        EXPECT_EQ (send (R"("action":"heartbeat")", 0.0), "");
    }

    Hex sent() const { return backend.getSentHex ("arranger"); }

    Hex takeSent()
    {
        const auto sentSoFar = sent();
        backend.clearSentMessages();
        return sentSoFar;
    }

    test::FakeMidiPortBackend backend;
    midi::MidiDeviceManager manager { backend };
    double now = 5000000.0;
    midi::RemoteMidiCommandRouter router { manager, [this] { return now; } };
    std::function<bool()> remoteMidiAllowed = [] { return true; };
    std::function<void (bool)> noUsbLinkListener;
    web::HostingAppSessions hostingApps { noUsbLinkListener };
    web::MidiCommandHandler handler { router, remoteMidiAllowed, hostingApps, [this] { return now; } };
};

std::string note (const char* eventId, bool pressed)
{
    return std::string (R"("action":"note","channel":1,"noteNumber":60,"pressed":)") + (pressed ? "true" : "false") + R"(,"eventId":")" + eventId + "\"";
}

std::string fader (const char* eventId)
{
    return std::string (R"("action":"cc","channel":1,"controllerNumber":7,"value":90,"eventId":")") + eventId + "\"";
}

std::string knob (const char* eventId)
{
    return std::string (R"("action":"relative-cc","channel":1,"controllerNumber":10,"delta":3,"eventId":")") + eventId + "\"";
}

/** A message as the page sends it, made that long before the quickest arrival; no age: no stamp. */
struct Message
{
    std::string body;
    std::optional<double> ageMs;
};
} // namespace

TEST (LateCommands, APressMadeMoreThanASecondBeforeItArrivesIsNotPlayedAndItsReleaseSendsNothing)
{
    struct Case
    {
        const char* what;
        std::vector<Message> messages;
        Hex expected;
    };

    const Case cases[] = {
        { "in time, with 300 ms of Wi-Fi jitter",
          { { note ("a", true), 300.0 }, { fader ("b"), 250.0 }, { knob ("c"), 0.0 } },
          { "90 3C 7F", "B0 07 5A", "B0 0A 43" } },
        { "at the bound", { { note ("a", true), 1000.0 } }, { "90 3C 7F" } },
        { "just late", { { note ("a", true), 1001.0 }, { fader ("b"), 1001.0 }, { knob ("c"), 1001.0 } }, {} },
        { "very late: made during a 7 s stall", { { note ("a", true), 7300.0 }, { fader ("b"), 5600.0 }, { knob ("c"), 7000.0 } }, {} },
        { "the note-off of a note that sounds, late", { { note ("a", true), 0.0 }, { note ("b", false), 7000.0 } }, { "90 3C 7F", "80 3C 00" } },
        // As any note-off of a note no one holds: it ends nothing (the page's cover has let go of
        // a held pad during the stall, so its note-off is late too as a rule).
        { "the note-off of a late note-on, in time", { { note ("a", true), 7000.0 }, { note ("b", false), 0.0 } }, { "80 3C 00" } },
        { "the note-off of a late note-on, late too", { { note ("a", true), 7300.0 }, { note ("b", false), 7200.0 } }, {} },
        { "no stamp: played as it comes", { { note ("a", true), std::nullopt }, { fader ("b"), std::nullopt } }, { "90 3C 7F", "B0 07 5A" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PageOnHandler page;
        page.answerHeartbeat();

        for (const auto& message : c.messages)
        {
            page.now += 100.0;

            // Silent however it went: after a stall the page would get one error for each press it made.
            EXPECT_EQ (page.send (message.body, message.ageMs), "");
        }

        EXPECT_EQ (page.sent(), c.expected);
    }
}

TEST (LateCommands, ALateEventIsStillARepeatWhenItsCopyComesAsADatagram)
{
    PageOnHandler page;
    page.answerHeartbeat();
    EXPECT_EQ (page.send (note ("late-press", true), 7000.0), "");

    midi::RemoteMidiCommand copy;
    copy.eventId = "late-press";
    copy.action = midi::RemoteMidiAction::note;
    copy.channel = 1;
    copy.number = 60;
    copy.value = 127;
    EXPECT_TRUE (page.handler.handleUdpCommand (copy, "127.0.0.1"));

    // A datagram carries no stamp and is played as it comes.
    copy.eventId = "in-time-press";
    copy.number = 62;
    EXPECT_TRUE (page.handler.handleUdpCommand (copy, "127.0.0.1"));
    EXPECT_EQ (page.sent(), (Hex { "90 3E 7F" }));
}

// Two sockets of one device: a note-off from one ends what the other holds only once the other
// has fallen silent (the same page, reconnected), never while it is still heard from (another
// tab, whose finger still holds), though this one's own press was dropped as late.
TEST (LateCommands, ALiftEndsWhatAnotherSocketOfTheSameDeviceHoldsOnlyOnceThatSocketIsSilent)
{
    const auto silence = midi::RemoteMidiCommandRouter::silentOwnerMilliseconds;

    struct Case
    {
        const char* name;
        bool lifterPressedLate;      // its note-on was made seconds before it arrived, and dropped
        double liftAfter;            // the holding tab's press
        bool holderAnswersHeartbeat; // just before the lift
        Hex sentByTheLift, sentWhenTheHolderGoes;
    };

    const Hex ended { "80 3C 00" };

    const Case cases[] = {
        { "another tab holds it, answering the heartbeat", true, 10 * silence, true, {}, ended },
        { "another tab holds it and was heard a moment ago", true, silence, false, {}, ended },
        { "the same page's old socket, silent since its press", false, silence + 1, false, ended, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PageOnHandler lifting;
        lifting.handler.handleWebSocketOpened (anotherTab, "127.0.0.1");
        const auto holding = [&] (const std::string& body) { EXPECT_EQ (lifting.send (body, 0.0, anotherTab), ""); };

        holding (note ("hold", true));
        lifting.answerHeartbeat();

        if (c.lifterPressedLate)
        {
            EXPECT_EQ (lifting.send (note ("late-press", true), 7000.0), "");
        }

        ASSERT_EQ (lifting.takeSent(), Hex { "90 3C 7F" });
        lifting.now += c.liftAfter;

        if (c.holderAnswersHeartbeat)
            holding (R"("action":"heartbeat")");

        EXPECT_EQ (lifting.send (note ("lift", false), 0.0), "");
        EXPECT_EQ (lifting.takeSent(), c.sentByTheLift);

        lifting.handler.handleWebSocketClosed (anotherTab);
        EXPECT_EQ (lifting.takeSent(), c.sentWhenTheHolderGoes);
    }
}

//==============================================================================
TEST (CommandAgeRule, FollowsClocksThatDriftApartOverAFourHourSetWithNoCommandsForAnHour)
{
    // The program's clock against the page's, in parts per million: with a fixed offset the
    // faster program would refuse good presses after an hour, and the slower let stale ones by.
    for (const auto drift : { 300.0, -300.0 })
    {
        SCOPED_TRACE (drift);
        double now = 1000.0;
        CommandAgeRule rule ([&now] { return now; });
        const auto pageTime = [&] (double programTime) { return programTime * (1.0 - drift * 1e-6) - 77777.0; };

        int refused = 0;
        const auto fourHours = 4.0 * 3600.0 * 1000.0;

        for (double t = 1000.0; t < fourHours; t += 500.0)
        {
            // Heartbeat answers all the time; presses with up to 400 ms of jitter, none in the second hour.
            now = t + 15.0 + std::fmod (t * 0.011, 40.0);
            rule.learn (pageTime (t));

            const auto isSecondHour = t > 3600000.0 && t < 7200000.0;

            if (! isSecondHour && std::fmod (t, 3000.0) == 0.0)
            {
                now = t + 15.0 + std::fmod (t * 0.37, 400.0);
                refused += rule.isLate (pageTime (t)) ? 1 : 0;
            }
        }

        EXPECT_EQ (refused, 0);

        // The bound still holds at the end of the set.
        now = fourHours + 1015.0 + 1100.0;
        EXPECT_TRUE (rule.isLate (pageTime (fourHours + 1000.0)));
    }
}

TEST (CommandAgeRule, AfterAStallLongerThanItsWindowEverythingHeldBackIsLateAndThenPlayResumes)
{
    double now = 0.0;
    CommandAgeRule rule ([&now] { return now; });
    const auto pageTime = [] (double programTime) { return programTime + 5000.0; };
    constexpr double transit = 30.0;

    for (double t = 0.0; t < 30000.0; t += 500.0)
    {
        now = t + transit;
        rule.learn (pageTime (t));
    }

    // Two minutes without a frame; then the presses and answers made in it arrive in one burst.
    const auto stallEnd = 30000.0 + 120000.0;
    now = stallEnd;

    for (double made = 30000.0; made < stallEnd - 1100.0; made += 700.0)
        EXPECT_TRUE (rule.isLate (pageTime (made))) << "made at " << made;

    // The link is back: a press made now plays, and so does the next.
    now = stallEnd + transit + 200.0;
    EXPECT_FALSE (rule.isLate (pageTime (stallEnd + 200.0)));
    now += 500.0;
    EXPECT_FALSE (rule.isLate (pageTime (stallEnd + 700.0)));
}

TEST (CommandAgeRule, TheFirstStampOfASessionIsInTimeAndAQuickerPathLowersTheMeasure)
{
    double now = 10000.0;
    CommandAgeRule rule ([&now] { return now; });

    // Nothing to measure against yet: played.
    EXPECT_FALSE (rule.isLate (8000.0)); // transit 2000

    // A quicker one: the first was held back; measured from here on.
    now += 100.0;
    EXPECT_FALSE (rule.isLate (10080.0)); // transit 20
    now += 100.0;
    EXPECT_TRUE (rule.isLate (10200.0 - 1100.0));
}

TEST (CommandAgeRule, AQuickHeartbeatAnswerMeasuresAPageClockThatStoodStillAfreshButOneAStallHeldBackDoesNot)
{
    // A phone that slept with its socket kept comes back with a clock that stood still: every
    // stamp then looks seconds old. Only an answer that came back quickly on the program's own
    // clock shows that the link is fine and the page's clock is the one that moved.
    struct Case
    {
        const char* what;
        double pageClockStoodStill; // milliseconds the page's clock lost
        double answerMadeAgo;       // by the program's clock, when the answer reaches it
        std::optional<double> roundTrip;
        bool pressAfterwardsIsLate;
    };

    const Case cases[] = {
        { "clock stood still, quick echoed answer", 20000.0, 30.0, 60.0, false },
        { "clock stood still, answer without the echo (an older page)", 20000.0, 30.0, std::nullopt, true },
        { "clock stood still, echoed answer at the edge of quick", 20000.0, 30.0, CommandAgeRule::quickRoundTripMilliseconds, false },
        { "clock ran on, the answer a stall held back for 8 s", 0.0, 8000.0, 8030.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        double now = 0.0;
        CommandAgeRule rule ([&now] { return now; });
        constexpr double transit = 30.0;
        double pageOffset = 5000.0;
        const auto pageTime = [&] (double programTime) { return programTime + pageOffset; };

        for (double t = 0.0; t < 30000.0; t += 500.0)
        {
            now = t + transit;
            rule.learnFromHeartbeatAnswer (pageTime (t), t - transit);
        }

        pageOffset -= c.pageClockStoodStill;
        now = 60000.0;
        const auto answerMade = pageTime (now - c.answerMadeAgo);

        if (c.roundTrip.has_value())
            rule.learnFromHeartbeatAnswer (answerMade, now - *c.roundTrip);
        else
            rule.learn (answerMade);

        // A press made just now, or, where the page's clock ran on, one a stall held back for 7 s.
        now += 100.0;
        const auto madeAgo = c.pageClockStoodStill > 0.0 ? transit : 7000.0;
        EXPECT_EQ (rule.isLate (pageTime (now - madeAgo)), c.pressAfterwardsIsLate);
    }
}
