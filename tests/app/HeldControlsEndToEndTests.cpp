// The program with virtual MIDI ports, and pages and hosting apps that press, hold and go away:
// only what a finger holds is ended for them. A fader keeps its place, a note two fingers hold (on
// two pages, or on two pads of one page) sounds until the last lets go, a note-off that found the
// output unplugged goes out when it is back, and a hosting app's datagram note ends when the app
// is gone, not while it still sends anything.

#include "support/BridgeTestClients.h"
#include "support/ProgramStartup.h"
#include "support/VirtualMidiWindowTest.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace corvanta::test;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int udpPort = 47112;
constexpr int patience = 10000;

std::string noteCommand (const std::string& eventId, int note, bool pressed)
{
    return R"({"action":"note","eventId":")" + eventId + R"(","controlId":"control-1","channel":1,"noteNumber":)" + std::to_string (note)
         + R"(,"pressed":)" + (pressed ? "true" : "false") + "}";
}

std::string faderCommand (const std::string& eventId, int controller, int value)
{
    return R"({"action":"cc","eventId":")" + eventId + R"(","controlId":"fader-1","channel":1,"controllerNumber":)"
         + std::to_string (controller) + R"(,"value":)" + std::to_string (value) + "}";
}

std::string noteDatagram (const std::string& eventId, int note)
{
    return R"({"version":1,"type":"midi","eventId":")" + eventId + R"(","controlId":"control-1","action":"note","channel":1,"number":)"
         + std::to_string (note) + R"(,"value":127})";
}

/** Whether a reply with that text arrives in time, past the pushes the program sends every page. */
bool receivesReplyWith (TestWebSocketPage& page, const std::string& text, int timeoutMilliseconds)
{
    for (auto message = page.receiveText (timeoutMilliseconds); message.has_value(); message = page.receiveText (timeoutMilliseconds))
        if (message->find (text) != std::string::npos)
            return true;

    return false;
}

const std::string noOutputText = "Select a MIDI output device before sending a message.";

/** The log line of a note-on at velocity 127 ("90") or of a note-off ("80"). */
juce::String noteLine (const char* status, int note)
{
    return juce::String (status) + " " + juce::String::toHexString (note).toUpperCase().paddedLeft ('0', 2) + (status[0] == '9' ? " 7F" : " 00");
}

class HeldControlsEndToEnd : public VirtualMidiWindowTest
{
protected:
    void SetUp() override
    {
        VirtualMidiWindowTest::SetUp();
        ASSERT_TRUE (useArrangerDevice());

        ASSERT_TRUE (program->start() && window->waitUntilShown());
        ASSERT_TRUE (waitUntilServing (*program, pageServerPort, patience));
    }

    /** The arranger's log, one message a line. */
    juce::StringArray arrangerLines() const { return juce::StringArray::fromLines (devices->outputLog ("arranger").trimEnd()); }

    bool arrangerReceives (const juce::String& line) const
    {
        return waitFor ([&] { return arrangerLines().contains (line); }, patience);
    }

    std::unique_ptr<TestWebSocketPage> openPage() const
    {
        auto page = std::make_unique<TestWebSocketPage> (pageServerPort);
        return page->isOpen() ? std::move (page) : nullptr;
    }
};
} // namespace

// Faders 4 and 6 and the pads' volume are controllers 64, 66 and 67 on channel 1: positions,
// which stay where the page left them whatever becomes of the page. A note the page held ends,
// which shows the program has dealt with the page's end.
TEST_F (HeldControlsEndToEnd, FadersOnControllers64To67KeepTheirPlaceWhenThePageGoesAway)
{
    struct Case
    {
        const char* name;
        std::function<void (TestWebSocketPage&)> endThePage;
    };

    const Case cases[] = {
        { "the page closes", [] (TestWebSocketPage& page) { page.close(); } },
        { "its connection is cut", [] (TestWebSocketPage& page) { page.closeWithReset(); } },
        { "Reset", [this] (TestWebSocketPage&) { window->clickPanel (ProgramWindow::resetButton); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (waitUntilServing (*program, pageServerPort, patience));
        const auto linesBefore = arrangerLines().size();
        auto page = openPage();
        ASSERT_NE (page, nullptr);

        const std::string name (c.name);
        ASSERT_TRUE (page->sendText (faderCommand (name + "-64", 64, 80)));
        ASSERT_TRUE (page->sendText (faderCommand (name + "-66", 66, 80)));
        ASSERT_TRUE (page->sendText (faderCommand (name + "-67", 67, 80)));
        ASSERT_TRUE (page->sendText (noteCommand (name + "-note", 60, true)));
        ASSERT_TRUE (arrangerReceives (noteLine ("90", 60)));

        c.endThePage (*page);
        EXPECT_TRUE (waitFor ([&] { return arrangerLines().size() >= linesBefore + 5; }, patience));

        const auto lines = arrangerLines();
        EXPECT_EQ (juce::StringArray (lines.begin() + linesBefore, lines.size() - linesBefore).joinIntoString (" | "),
                   juce::String ("B0 40 50 | B0 42 50 | B0 43 50 | 90 3C 7F | 80 3C 00"));
    }

    EXPECT_EQ (program->terminate(), 0);
}

// Two fingers on one note, on two pages or on two pads of one page set to the same note.
TEST_F (HeldControlsEndToEnd, ANoteTwoFingersHoldSoundsUntilTheLastOneLetsGo)
{
    auto first = openPage(), second = openPage();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    struct Case
    {
        const char* name;
        TestWebSocketPage& secondFingersPage;
        const char* secondFingersPad;
        int note;
    };

    const Case cases[] = {
        { "two pages", *second, "control-1", 60 },
        { "two pads of one page", *first, "control-2", 62 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto linesBefore = arrangerLines().size();
        const std::string name (c.name);
        const auto secondFinger = [&] (const std::string& eventId, bool pressed)
        {
            auto command = noteCommand (name + eventId, c.note, pressed);
            command.replace (command.find ("control-1"), 9, c.secondFingersPad);
            return c.secondFingersPage.sendText (command);
        };

        const auto on = noteLine ("90", c.note), off = noteLine ("80", c.note);
        const auto fader = "B0 07 " + juce::String::toHexString (100 + c.note - 60).toUpperCase();

        ASSERT_TRUE (first->sendText (noteCommand (name + "-first-press", c.note, true)));
        ASSERT_TRUE (waitFor ([&] { return arrangerLines().size() == linesBefore + 1; }, patience));
        ASSERT_TRUE (secondFinger ("-second-press", true));
        ASSERT_TRUE (waitFor ([&] { return arrangerLines().size() == linesBefore + 2; }, patience));

        // A page's commands are handled in order: once its fader has arrived, so has its let-go.
        ASSERT_TRUE (first->sendText (noteCommand (name + "-first-lift", c.note, false)));
        ASSERT_TRUE (first->sendText (faderCommand (name + "-first-fader", 7, 100 + c.note - 60)));
        ASSERT_TRUE (waitFor ([&] { return arrangerLines().contains (fader); }, patience));

        ASSERT_TRUE (secondFinger ("-second-lift", false));
        EXPECT_TRUE (waitFor ([&] { return arrangerLines().size() >= linesBefore + 4; }, patience));

        const auto lines = arrangerLines();
        EXPECT_EQ (juce::StringArray (lines.begin() + linesBefore, lines.size() - linesBefore).joinIntoString (" | "),
                   on + " | " + on + " | " + fader + " | " + off);
    }

    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (HeldControlsEndToEnd, ALetGoRefusedWhileTheOutputWasUnpluggedGoesOutWhenItIsBack)
{
    auto page = openPage();
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (page->sendText (noteCommand ("press", 60, true)));
    ASSERT_TRUE (arrangerReceives (noteLine ("90", 60)));

    // A fader moved until it is refused shows that the program has closed the output.
    devices->remove ("arranger");
    bool refused = false;

    for (int attempt = 0; attempt < 50 && ! refused; ++attempt)
    {
        ASSERT_TRUE (page->sendText (faderCommand ("probe-" + std::to_string (attempt), 7, 100)));
        refused = receivesReplyWith (*page, noOutputText, 200);
    }

    ASSERT_TRUE (refused);
    ASSERT_TRUE (page->sendText (noteCommand ("lift", 60, false)));
    EXPECT_TRUE (receivesReplyWith (*page, noOutputText, patience));

    devices->add ("arranger");
    EXPECT_TRUE (arrangerReceives (noteLine ("80", 60)));

    // Before anything new: a press after the return comes after the let-go.
    bool pressed = false;

    for (int attempt = 0; attempt < 50 && ! pressed; ++attempt)
        pressed = page->sendText (noteCommand ("again-" + std::to_string (attempt), 62, true))
               && waitFor ([&] { return arrangerLines().contains (noteLine ("90", 62)); }, 200);

    ASSERT_TRUE (pressed);
    juce::StringArray notes;

    for (const auto& line : arrangerLines())
        if (! line.startsWith ("B0"))
            notes.add (line);

    EXPECT_EQ (notes.joinIntoString (" | "), juce::String ("90 3C 7F | 80 3C 00 | 90 3E 7F"));
    EXPECT_EQ (program->terminate(), 0);
}

// An app that sends a datagram and never opens a page's socket cannot be asked whether it is still
// there: its note ends once it has sent nothing for 3 s.
TEST_F (HeldControlsEndToEnd, ADatagramsNoteWithNoSessionEndsWhenItsSenderFallsSilent)
{
    TestUdpClient app;
    ASSERT_TRUE (app.send (udpPort, noteDatagram ("sessionless", 60)));
    ASSERT_TRUE (app.receive (patience).has_value());
    ASSERT_TRUE (arrangerReceives (noteLine ("90", 60)));

    app.close();
    EXPECT_TRUE (arrangerReceives (noteLine ("80", 60)));
    EXPECT_EQ (arrangerLines().joinIntoString (" | "), juce::String ("90 3C 7F | 80 3C 00"));
    EXPECT_EQ (program->terminate(), 0);
}

// A hosting app whose socket is down goes on sending datagrams: a fader it moves keeps the chord it
// holds sounding past the quiet time, and the chord ends once the app has sent nothing for 3 s.
TEST_F (HeldControlsEndToEnd, ADatagramsNoteWithNoSessionLastsWhileItsSenderMovesAFader)
{
    TestUdpClient app;
    ASSERT_TRUE (app.send (udpPort, noteDatagram ("chord", 60)));
    ASSERT_TRUE (app.receive (patience).has_value());
    ASSERT_TRUE (arrangerReceives (noteLine ("90", 60)));

    // The app's own pace, a move every 300 ms, for half as long again as the quiet time.
    const auto pressed = std::chrono::steady_clock::now();

    for (int value = 1; std::chrono::steady_clock::now() - pressed < std::chrono::milliseconds (4500); ++value)
    {
        const auto move = R"({"version":1,"type":"midi","eventId":"move-)" + std::to_string (value)
                        + R"(","controlId":"fader-1","action":"cc","channel":1,"number":7,"value":)" + std::to_string (value) + "}";
        ASSERT_TRUE (app.send (udpPort, move));
        ASSERT_TRUE (app.receive (patience).has_value());
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    EXPECT_FALSE (arrangerLines().contains (noteLine ("80", 60)));

    app.close();
    EXPECT_TRUE (arrangerReceives (noteLine ("80", 60)));
    EXPECT_EQ (program->terminate(), 0);
}

// A hosting app registers its page's socket and sends its first datagram at once, so the two may
// be handled in either order; either way the note is the app's, and ends when the app vanishes.
TEST_F (HeldControlsEndToEnd, AnAppThatRegistersAndSendsAtOnceThenVanishesLeavesNothingSounding)
{
    TestUdpClient app;

    for (int round = 0; round < 24; ++round)
    {
        SCOPED_TRACE (round);
        const auto note = 36 + round;
        auto page = openPage();
        ASSERT_NE (page, nullptr);

        ASSERT_TRUE (page->sendText (R"({"action":"native-session"})"));
        ASSERT_TRUE (app.send (udpPort, noteDatagram ("vanishing-" + std::to_string (round), note)));
        ASSERT_TRUE (app.receive (patience).has_value());
        ASSERT_TRUE (receivesReplyWith (*page, R"({"ok":true,"nativeSession":true})", patience));
        ASSERT_TRUE (arrangerReceives (noteLine ("90", note)));

        page->closeWithReset();
        EXPECT_TRUE (arrangerReceives (noteLine ("80", note)));
    }

    EXPECT_EQ (program->terminate(), 0);
}
