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

    /** Answers, as a current page does, a heartbeat sent a moment ago: the measure starts here. */
    void answerHeartbeat()
    {
        EXPECT_EQ (send (R"("action":"heartbeat","heartbeatSentAt":)" + std::to_string (now - 2.0 * quickestTransit), 0.0), "");
    }

    /** A hosting app's datagram for a note, from that address: true when acknowledged as accepted. */
    bool sendDatagram (const char* eventId, int noteNumber, bool pressed, const juce::String& sender)
    {
        midi::RemoteMidiCommand command;
        command.eventId = eventId;
        command.action = midi::RemoteMidiAction::note;
        command.channel = 1;
        command.number = noteNumber;
        command.value = pressed ? 127 : 0;
        return handler.handleUdpCommand (command, sender);
    }

    /** A session of a hosting app's page from that address, heard as it announces itself. */
    void openHostingAppSession (web::LocalHttpServer::SessionId session, const juce::String& address)
    {
        handler.handleWebSocketOpened (session, address);
        EXPECT_EQ (handler.handleWebSocketMessage (session, R"({"action":"native-session"})"), R"({"ok":true,"nativeSession":true})");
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
// tab, whose finger still holds), though this one's own press was dropped as late. What a stall
// held back on the other socket, arriving just before, is no sign that it is still there.
TEST (LateCommands, ALiftEndsWhatAnotherSocketOfTheSameDeviceHoldsOnlyOnceThatSocketIsSilent)
{
    const auto silence = midi::RemoteMidiCommandRouter::silentOwnerMilliseconds;

    struct Case
    {
        const char* name;
        bool lifterPressedLate;                    // its note-on was made seconds before it arrived, and dropped
        double liftAfter;                          // the holding tab's press
        std::optional<double> holderHeartbeatAge;  // its sign of life just before the lift, made that long before
        Hex sentByTheLift, sentWhenTheHolderGoes;
    };

    const Hex ended { "80 3C 00" };

    const Case cases[] = {
        { "another tab holds it, answering the heartbeat", true, 10 * silence, 0.0, {}, ended },
        { "another tab holds it and was heard a moment ago", true, silence, std::nullopt, {}, ended },
        { "the same page's old socket, silent since its press", false, silence + 1, std::nullopt, ended, {} },
        { "the same page's old socket, whose heartbeats a stall held back have just come", false, 10 * silence, 3000.0, ended, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PageOnHandler lifting;
        lifting.handler.handleWebSocketOpened (anotherTab, "127.0.0.1");
        const auto holding = [&] (const std::string& body, double ageMs = 0.0) { EXPECT_EQ (lifting.send (body, ageMs, anotherTab), ""); };

        holding (note ("hold", true));
        lifting.answerHeartbeat();

        if (c.lifterPressedLate)
        {
            EXPECT_EQ (lifting.send (note ("late-press", true), 7000.0), "");
        }

        ASSERT_EQ (lifting.takeSent(), Hex { "90 3C 7F" });
        lifting.now += c.liftAfter;

        if (c.holderHeartbeatAge.has_value())
            holding (R"("action":"heartbeat")", *c.holderHeartbeatAge);

        EXPECT_EQ (lifting.send (note ("lift", false), 0.0), "");
        EXPECT_EQ (lifting.takeSent(), c.sentByTheLift);

        lifting.handler.handleWebSocketClosed (anotherTab);
        EXPECT_EQ (lifting.takeSent(), c.sentWhenTheHolderGoes);
    }
}

// What each heartbeat tells the page of what the program has of it: the number of its newest
// heartbeat delivered, and how many of its commands were refused as late, a hosting app's
// datagrams refused for its silent page among them. A late note-off that ends a sounding note
// was played, and is no refusal.
TEST (LateCommands, TheHeartbeatNamesThePagesNewestHeartbeatAndCountsItsRefusedCommands)
{
    PageOnHandler page;
    const auto link = [&] { return page.handler.getLinkHealth (pageSession); };
    EXPECT_EQ (link().heardBeat, 0);
    EXPECT_EQ (link().refused, 0u);

    page.send (R"("action":"heartbeat","beat":1,"heartbeatSentAt":)" + std::to_string (page.now - 2.0 * quickestTransit), 0.0);
    page.send (R"("action":"heartbeat","beat":2)", 0.0);
    page.send (note ("in-time", true), 0.0);
    EXPECT_EQ (link().heardBeat, 2);
    EXPECT_EQ (link().refused, 0u);

    // A stall: what it held back comes at once, heartbeats and all.
    page.now += 5000.0;
    page.send (fader ("late-fader"), 4500.0);
    page.send (R"("action":"heartbeat","beat":3)", 4000.0);
    page.send (note ("late-press", true), 3900.0);
    page.send (note ("late-release", false), 3800.0);
    EXPECT_EQ (page.takeSent(), (Hex { "90 3C 7F", "80 3C 00" }));
    EXPECT_EQ (link().heardBeat, 3);
    EXPECT_EQ (link().refused, 2u);

    // A heartbeat without a number names nothing newer.
    page.send (R"("action":"heartbeat")", 0.0);
    EXPECT_EQ (link().heardBeat, 3);

    // The page's hosting app: its datagram over the stalled link is refused for its page.
    page.send (R"("action":"native-session")", std::nullopt);
    page.now += 1500.0;
    EXPECT_TRUE (page.sendDatagram ("late-datagram", 62, true, "127.0.0.1"));
    EXPECT_EQ (link().refused, 3u);
    EXPECT_EQ (page.sent(), Hex {});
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
        CommandAgeRule rule;
        const auto pageTime = [&] (double programTime) { return programTime * (1.0 - drift * 1e-6) - 77777.0; };

        int refused = 0;
        const auto fourHours = 4.0 * 3600.0 * 1000.0;

        for (double t = 1000.0; t < fourHours; t += 500.0)
        {
            // Heartbeat answers all the time; presses with up to 400 ms of jitter, none in the second hour.
            now = t + 15.0 + std::fmod (t * 0.011, 40.0);
            rule.learnFromHeartbeatAnswer (pageTime (t), t - 15.0, now);

            const auto isSecondHour = t > 3600000.0 && t < 7200000.0;

            if (! isSecondHour && std::fmod (t, 3000.0) == 0.0)
            {
                now = t + 15.0 + std::fmod (t * 0.37, 400.0);
                refused += rule.isLate (pageTime (t), now) ? 1 : 0;
            }
        }

        EXPECT_EQ (refused, 0);

        // The bound still holds at the end of the set.
        now = fourHours + 1015.0 + 1100.0;
        EXPECT_TRUE (rule.isLate (pageTime (fourHours + 1000.0), now));
    }
}

TEST (CommandAgeRule, AfterAStallLongerThanItsWindowEverythingHeldBackIsLateAndThenPlayResumes)
{
    double now = 0.0;
    CommandAgeRule rule;
    const auto pageTime = [] (double programTime) { return programTime + 5000.0; };
    constexpr double transit = 30.0;

    for (double t = 0.0; t < 30000.0; t += 500.0)
    {
        now = t + transit;
        rule.learnFromHeartbeatAnswer (pageTime (t), t - transit, now);
    }

    // Two minutes without a frame; then the presses and answers made in it arrive in one burst.
    const auto stallEnd = 30000.0 + 120000.0;
    now = stallEnd;

    for (double made = 30000.0; made < stallEnd - 1100.0; made += 700.0)
        EXPECT_TRUE (rule.isLate (pageTime (made), now)) << "made at " << made;

    // The link is back: a press made now plays, and so does the next.
    now = stallEnd + transit + 200.0;
    EXPECT_FALSE (rule.isLate (pageTime (stallEnd + 200.0), now));
    now += 500.0;
    EXPECT_FALSE (rule.isLate (pageTime (stallEnd + 700.0), now));
}

TEST (CommandAgeRule, TheFirstStampOfASessionIsInTimeAndAQuickerPathLowersTheMeasure)
{
    double now = 10000.0;
    CommandAgeRule rule;

    // Nothing to measure against yet: played.
    EXPECT_FALSE (rule.isLate (8000.0, now)); // transit 2000

    // A quicker one: the first was held back; measured from here on.
    now += 100.0;
    EXPECT_FALSE (rule.isLate (10080.0, now)); // transit 20
    now += 100.0;
    EXPECT_TRUE (rule.isLate (10200.0 - 1100.0, now));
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
        CommandAgeRule rule;
        constexpr double transit = 30.0;
        double pageOffset = 5000.0;
        const auto pageTime = [&] (double programTime) { return programTime + pageOffset; };

        for (double t = 0.0; t < 30000.0; t += 500.0)
        {
            now = t + transit;
            rule.learnFromHeartbeatAnswer (pageTime (t), t - transit, now);
        }

        pageOffset -= c.pageClockStoodStill;
        now = 60000.0;
        const auto answerMade = pageTime (now - c.answerMadeAgo);

        if (c.roundTrip.has_value())
            rule.learnFromHeartbeatAnswer (answerMade, now - *c.roundTrip, now);
        else
            rule.learn (answerMade, now);

        // A press made just now, or, where the page's clock ran on, one a stall held back for 7 s.
        now += 100.0;
        const auto madeAgo = c.pageClockStoodStill > 0.0 ? transit : 7000.0;
        EXPECT_EQ (rule.isLate (pageTime (now - madeAgo), now), c.pressAfterwardsIsLate);
    }
}

//==============================================================================
namespace
{
enum class Stamped
{
    command,
    answer,     // a heartbeat answer, with its round trip on the program's clock
    signOfLife  // a stamp alone: a page's own heartbeat, or an older page's answer without the echo
};

/** Stamps arriving from `from` to `until` every `every` milliseconds (one when no until), each
    held back `delay` beyond the quickest path. late: the judgement of a command, and for every
    stamp whether a press made just after it would be refused (what the heartbeat reports). */
struct Arrivals
{
    double from;
    Stamped kind;
    double delay;
    double roundTrip;
    bool late;
    double until = -1.0;
    double every = 500.0;
};
} // namespace

TEST (CommandAgeRule, StartsOnlyFromWhatCannotHaveBeenHeldBackAndLearnsASlowerPathButNeverAStallsBurst)
{
    constexpr auto command = Stamped::command;
    constexpr auto answer = Stamped::answer;
    constexpr auto signOfLife = Stamped::signOfLife;

    struct Case
    {
        const char* what;
        std::vector<Arrivals> arrivals;
    };

    const Case cases[] = {
        { "a client that never answers: its first command is in time, a quicker one lowers the measure",
          { { 0, command, 3000, 0, false }, { 100, command, 0, 0, false }, { 200, command, 1100, 0, true } } },
        { "a stamp alone before any answer starts nothing: the first command still does",
          { { 0, signOfLife, 0, 0, false }, { 100, command, 2000, 0, false }, { 200, command, 2000, 0, false } } },
        { "a quick answer starts it: a press held back after it is late, one in time plays",
          { { 0, answer, 0, 40, false }, { 100, command, 1500, 0, true }, { 200, command, 900, 0, false } } },
        { "an answer at the edge of quick starts it", { { 0, answer, 0, 500, false }, { 100, command, 1100, 0, true } } },
        { "answers, none quick (stalled right after the upgrade): every stamp is refused until a quick one",
          { { 0, answer, 2500, 2600, true }, { 50, command, 2500, 0, true }, { 60, signOfLife, 2500, 0, true },
            { 70, answer, 0, 501, true }, { 600, answer, 0, 30, false }, { 700, command, 0, 0, false } } },
        { "refused only while the newest stamp is late",
          { { 0, answer, 0, 40, false }, { 100, command, 1500, 0, true }, { 600, answer, 0, 40, false } } },
        { "a path that turned slow and stays so is learnt after ten seconds of late stamps spread out",
          { { 0, answer, 0, 40, false }, { 1000, answer, 1200, 2400, true, 10500 }, { 11000, answer, 1200, 2400, false },
            { 11100, command, 1200, 0, false }, { 11200, command, 2300, 0, true } } },
        { "a session that began on a slow path plays after ten seconds",
          { { 0, answer, 1200, 2400, true, 9500 }, { 10000, answer, 1200, 2400, false }, { 10100, command, 1200, 0, false } } },
        { "a stall's bursts are never learnt, however far apart they come",
          { { 0, answer, 0, 40, false }, { 20000, answer, 5000, 5100, true, 20029, 1 }, { 30100, command, 3000, 0, true, 30120, 1 },
            { 40200, signOfLife, 3000, 0, true, 40210, 1 } } },
        { "a quicker path is learnt at once",
          { { 0, answer, 800, 40, false }, { 100, command, 0, 0, false }, { 200, command, 1100, 0, true } } },
        { "a page's clock that stood still: a quick answer that looks late starts the measure again",
          { { 0, answer, 0, 40, false }, { 1000, answer, 20000, 50, false }, { 1100, command, 20000, 0, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        double now = 0.0;
        CommandAgeRule rule;
        EXPECT_FALSE (rule.wouldRefuseNow());

        for (const auto& arrivals : c.arrivals)
        {
            for (auto at = arrivals.from; at <= juce::jmax (arrivals.from, arrivals.until); at += arrivals.every)
            {
                SCOPED_TRACE (at);
                now = 1000000.0 + at;
                const auto madeAt = now - pageClockStart - quickestTransit - arrivals.delay;

                if (arrivals.kind == command)
                    EXPECT_EQ (rule.isLate (madeAt, now), arrivals.late);
                else if (arrivals.kind == answer)
                    rule.learnFromHeartbeatAnswer (madeAt, now - arrivals.roundTrip, now);
                else
                    rule.learn (madeAt, now);

                EXPECT_EQ (rule.wouldRefuseNow(), arrivals.late);
            }
        }
    }
}

//==============================================================================
TEST (LateCommands, AHostingAppsDatagramIsLateWhenNoneOfItsAddressesAppSessionsWasHeardForASecond)
{
    struct Session
    {
        const char* address;
        bool isHostingApp;
        double heardAgo;
    };

    struct Case
    {
        const char* what;
        std::vector<Session> sessions;
        bool plays;
    };

    // Every datagram comes from 10.0.0.5.
    const Case cases[] = {
        { "its app's page heard 200 ms ago", { { "10.0.0.5", true, 200.0 } }, true },
        { "heard a second ago", { { "10.0.0.5", true, 1000.0 } }, true },
        { "silent for 1.5 s: the link that carries both has stalled", { { "10.0.0.5", true, 1500.0 } }, false },
        { "one of its two sessions heard", { { "10.0.0.5", true, 5000.0 }, { "10.0.0.5", true, 200.0 } }, true },
        { "a silent page at its address that is no hosting app's", { { "10.0.0.5", false, 5000.0 } }, true },
        { "a silent app at another address", { { "10.0.0.6", true, 5000.0 } }, true },
        { "no session at all: a plain sender", {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PageOnHandler page;
        const auto start = page.now;
        web::LocalHttpServer::SessionId session = 10;

        for (const auto& opened : c.sessions)
        {
            page.now = start - opened.heardAgo;

            if (opened.isHostingApp)
                page.openHostingAppSession (++session, opened.address);
            else
                page.handler.handleWebSocketOpened (++session, opened.address);
        }

        page.now = start;

        // Acknowledged either way: the app must not send it again over its socket.
        EXPECT_TRUE (page.sendDatagram ("press", 60, true, "10.0.0.5"));
        EXPECT_EQ (page.sent(), c.plays ? Hex { "90 3C 7F" } : Hex {});
    }
}

TEST (LateCommands, ASilentAppsDatagramsEndTheNoteItStartedButStartNothingAndTheirSocketCopiesAreRepeats)
{
    PageOnHandler page;
    constexpr web::LocalHttpServer::SessionId app = 10;
    page.openHostingAppSession (app, "10.0.0.5");
    EXPECT_TRUE (page.sendDatagram ("on-60", 60, true, "10.0.0.5"));

    // Its page says nothing more: the datagrams that follow come over a stalled link.
    page.now += 1500.0;
    EXPECT_TRUE (page.sendDatagram ("on-62", 62, true, "10.0.0.5"));
    EXPECT_TRUE (page.sendDatagram ("off-60", 60, false, "10.0.0.5"));

    // The socket's copy of the held-back press comes after its datagram: a repeat.
    EXPECT_EQ (page.handler.handleWebSocketMessage (app, R"({"action":"note","channel":1,"noteNumber":62,"pressed":true,"eventId":"on-62"})"), "");

    // The page is heard again: its app's datagrams play.
    EXPECT_TRUE (page.sendDatagram ("on-64", 64, true, "10.0.0.5"));
    EXPECT_EQ (page.sent(), (Hex { "90 3C 7F", "80 3C 00", "90 40 7F" }));
}
