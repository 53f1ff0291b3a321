// The bridge controller on ephemeral loopback ports, with fake MIDI ports and a fake arranger:
// what pages and hosting apps send, what reaches the MIDI output, and what comes back.

#include "support/BridgeTestClients.h"
#include "support/FakeArranger.h"
#include "support/FakeMidiPortBackend.h"
#include "support/FileSizeLimit.h"
#include "support/MessageLoop.h"
#include "support/SettingsStoreForTests.h"
#include "support/TomberSampleTree.h"
#include "support/TomberTestTiming.h"
#include "core/JsonText.h"
#include "settings/FactoryDefaults.h"
#include "settings/SettingsFileCoordinator.h"
#include "settings/SettingsStoreFile.h"
#include "web/bridge/BridgeJson.h"
#include "web/bridge/BridgeWebController.h"
#include "web/bridge/PageHeartbeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace corvanta;
using settings::ControlConnectionMode;
using test::controlMappingsPush;
using test::controlMappingsRevisionIn;
using test::errorJson;
using test::HttpExchange;
using test::TestWebSocketPage;
using web::BridgeWebController;

namespace
{
// Timeout in milliseconds for every wait in this file; the controller runs in this process on
// loopback ports.
constexpr int patience = 5000;
// How long a page or the UDP client must stay silent before the tests accept that no reply or push
// is coming. runMessageLoopFor takes the same span where a push could still be on its way.
constexpr int quietPeriod = 250;

// The push each page gets for one control's feedback, in the controller's CRLF layout.
// feedbackPush ("control-1", 5) ends with "\"velocity\": 5\r\n}".
std::string feedbackPush (const std::string& id, int velocity)
{
    return "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"id\": \"" + id + "\",\r\n  \"velocity\": " + std::to_string (velocity) + "\r\n}";
}

/** Reads count bytes from a socket with SO_TIMESTAMPNS set; arrival is when the kernel received
    the first of them, in nanoseconds of the real-time clock. */
bool receiveWithArrivalTime (int handle, size_t count, std::string& bytes, std::int64_t& arrival)
{
    // poll waits up to patience for data. recvmsg with MSG_WAITALL then takes exactly count bytes
    // or the function fails, so a push split across segments is still read whole.
    pollfd readable { handle, POLLIN, 0 };

    if (::poll (&readable, 1, patience) != 1)
        return false;

    bytes.assign (count, '\0');
    iovec into { bytes.data(), count };
    // Aligned for cmsghdr and sized by CMSG_SPACE for exactly one timespec, the control message
    // that SO_TIMESTAMPNS adds.
    alignas (cmsghdr) char control[CMSG_SPACE (sizeof (timespec))];
    msghdr message {};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof (control);

    if (::recvmsg (handle, &message, MSG_WAITALL) != (ssize_t) count)
        return false;

    // The stamp is looked for among all control messages rather than assumed to be first. No
    // stamp, as when the socket option was not set, gives false.
    for (auto* header = CMSG_FIRSTHDR (&message); header != nullptr; header = CMSG_NXTHDR (&message, header))
    {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS)
        {
            timespec stamp {};
            // Copied out instead of cast, since CMSG_DATA need not be aligned for a timespec.
            std::memcpy (&stamp, CMSG_DATA (header), sizeof (stamp));
            // Seconds and nanoseconds join into one count, so stamps compare with <. For example,
            // 2 s and 5 ns give 2000000005.
            arrival = (std::int64_t) stamp.tv_sec * 1000000000 + stamp.tv_nsec;
            return true;
        }
    }

    return false;
}

/** Runs the message loop, from which the controller tells the pages of a change to the
    controls, until the page has something to read. */
bool dispatchUntilReadable (TestWebSocketPage& page)
{
    // False when nothing arrives within patience.
    return test::runMessageLoopUntil ([&] { return page.hasUnreadText(); }, patience);
}

// A hosting app's note datagram for control-1 on channel 1. Value 127 presses the note and value 0
// ends it; in the USB test, "usb-62-off" gives "80 3E 00".
std::string datagram (const std::string& eventId, int number = 60, int value = 127)
{
    return R"({"version":1,"type":"midi","eventId":")" + eventId + R"(","controlId":"control-1","action":"note","channel":1,"number":)"
         + std::to_string (number) + R"(,"value":)" + std::to_string (value) + "}";
}

// The WebSocket counterpart of datagram, with pressed false as the release. The default number 60
// shows as 3C in the expected MIDI.
std::string noteCommand (const std::string& eventId, int number = 60, bool pressed = true)
{
    return R"({"action":"note","eventId":")" + eventId + R"(","controlId":"control-1","channel":1,"noteNumber":)"
         + std::to_string (number) + R"(,"pressed":)" + (pressed ? "true" : "false") + "}";
}

BridgeWebController::Options loopbackOptions (int arrangerPort)
{
    return test::makeLoopbackBridgeOptions (arrangerPort);
}

// Builds a loopback controller for each test around an empty settings store and an "arranger"
// output device. The connection callbacks read three atomics that the tests set. The mode,
// native-link, clients and appearance callbacks each append a string to events, which tests check
// through takeEvents and countEvents.
class BridgeWebControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the controller or any setting reads it, so no value from an earlier test
        // leaks in.
        test::clearSettingsStore();
        midi.addDevice ("arranger");

        juce::String error;
        // Every test's MIDI goes to this device, and sentMidi reads it back.
        ASSERT_TRUE (companion.setOutputDevice ("arranger", error));

        // The sample tree is sent when the controller's arranger client connects. With echo on,
        // the arranger follows folder and activation requests.
        arranger.setMessagesOnConnect ({ test::TomberSampleTree::makeText() });
        arranger.setEchoRequests (true);

        // usesArranger is virtual, and SetUp runs after the fixture is fully built, so
        // BridgeWebControllerArrangerTest's override is the one called here.
        if (usesArranger())
        {
            startController (loopbackOptions (arranger.getPort()));
        }
        else
        {
            // The arranger stays out of the way: its client fails once and then waits, so no
            // arranger push reaches the pages of these tests.
            arranger.stopListening();
            auto options = loopbackOptions (arranger.getPort());
            // Ten minutes, longer than any test, so after its one failed attempt the client does
            // not try again.
            options.arranger.timing.pauseAfterFailureMs = 600000;
            startController (std::move (options));
        }
    }

    virtual bool usesArranger() const { return false; }

    void TearDown() override
    {
        // Released before the fixture's members are destroyed, so the controller stops while the
        // MIDI manager, settings and arranger it was given still exist.
        controller = nullptr;
    }

    void startController (BridgeWebController::Options options)
    {
        // The old controller is destroyed, closing its ports, before the new one is built, so two
        // never run at once.
        controller = nullptr;
        // The callbacks are, in order: remote MIDI allowed, USB device connected, active mode
        // name, mode chosen, native link changed. The first three read atomics because the test
        // thread changes them while the controller may be reading them; the last two only record.
        controller = std::make_unique<BridgeWebController> (
            companion, webControls, appearance, pageSettings,
            [this] { return remoteMidiAllowed.load(); },
            [this] { return usbDeviceConnected.load(); },
            [this] { return juce::String (usbModeActive.load() ? "usb" : "wifi"); },
            [this] (ControlConnectionMode mode) { record (mode == ControlConnectionMode::usb ? "mode:usb" : "mode:wifi"); },
            [this] (bool active) { record (active ? "native:true" : "native:false"); },
            std::move (options));

        // Set before start, so the first page's opening is already recorded; openPage relies on
        // that record.
        controller->onClientsChanged = [this] (bool any) { record (any ? "clients:true" : "clients:false"); };
        controller->onAppearanceChanged = [this] { record ("appearance"); };

        juce::String error;
        ASSERT_TRUE (controller->start (error)) << error;
        // The HTTP port comes from the controller after start; every page and request in the tests
        // connects to it.
        port = controller->getHttpPort();
        ASSERT_GT (port, 0);
    }

    void record (const std::string& event)
    {
        // Locked because the callbacks can run on the controller's own threads while the test
        // thread reads the list.
        const std::lock_guard<std::mutex> scoped (eventLock);
        events.push_back (event);
    }

    std::vector<std::string> takeEvents()
    {
        const std::lock_guard<std::mutex> scoped (eventLock);
        // Hands back everything recorded so far and leaves the list empty, so each check sees only
        // what happened since the last one.
        return std::exchange (events, {});
    }

    size_t countEvents()
    {
        const std::lock_guard<std::mutex> scoped (eventLock);
        return events.size();
    }

    /** A page whose opening the controller has reported. */
    std::unique_ptr<TestWebSocketPage> openPage()
    {
        // The count is taken before connecting, so the clients:true recorded by this page's
        // opening ends the wait; a page returned here is known to the controller. Null when the
        // connection or the report fails, and callers assert on that.
        const auto before = countEvents();
        auto page = std::make_unique<TestWebSocketPage> (port);

        if (! page->isOpen() || ! test::waitFor ([&] { return countEvents() > before; }))
            return nullptr;

        return page;
    }

    // One upper-case hex string per message sent to the arranger device, for example "90 3C 7F".
    std::vector<std::string> sentMidi() { return midi.getSentHex ("arranger"); }

    HttpExchange post (const juce::String& path, const juce::String& body) { return test::exchangeHttp (port, "POST", path, body); }
    HttpExchange get (const juce::String& path) { return test::exchangeHttp (port, "GET", path); }

    /** Waits for the arranger's tree, and until the client has handled everything before a
        ping sent now (it reads in order), so the pushes of connecting lie behind. */
    bool waitForArrangerTree()
    {
        if (! test::waitFor ([&] { return get ("/api/tomber-browsers").json()["tempoBpm"] == juce::var (120); }, patience))
            return false;

        // Pongs are counted before the ping, so an earlier pong cannot end the wait. False when
        // the ping cannot be sent or its pong does not come.
        const auto pongs = (int) arranger.getFrames (test::FakeArranger::opcodePong).size();
        return arranger.sendPing() && arranger.waitForFrameCount (test::FakeArranger::opcodePong, pongs + 1, patience);
    }

    test::FakeMidiPortBackend midi;
    midi::MidiDeviceManager companion { midi };
    settings::WebControlSettings webControls;
    settings::FeedbackAppearanceSettings appearance;
    settings::WebInterfaceSettings pageSettings;
    test::FakeArranger arranger;

    // Defaults: remote MIDI allowed, no USB device, Wi-Fi in force. Tests that need otherwise
    // change them before the requests concerned.
    std::atomic<bool> remoteMidiAllowed { true }, usbDeviceConnected { false }, usbModeActive { false };
    std::mutex eventLock;
    std::vector<std::string> events;

    std::unique_ptr<BridgeWebController> controller;
    int port = 0;
};

// Starts the controller with the arranger listening, for the tests that need its tree.
class BridgeWebControllerArrangerTest : public BridgeWebControllerTest
{
protected:
    bool usesArranger() const override { return true; }
};
} // namespace

//==============================================================================
TEST_F (BridgeWebControllerTest, PageCommandsReachTheMidiOutputOnceAndGetNoReply)
{
    struct Case
    {
        const char* name;
        const char* message;
        const char* midiBytes;
    };

    // A missing channel means channel 1 (0x90), and channel 2 uses status 0xB1. Relative steps go
    // out as 64 plus the delta: -2 gives 0x3E (62), 3 gives 0x43 (67), 1 gives 0x41 (65).
    // controllerNumber is taken over controller when both are present.
    const Case cases[] = {
        { "note pressed", R"({"action":"note","eventId":"p-midi-1","controlId":"control-1","channel":1,"noteNumber":60,"pressed":true})", "90 3C 7F" },
        { "note released", R"({"action":"note","eventId":"p-midi-2","controlId":"control-1","channel":1,"noteNumber":60,"pressed":false})", "80 3C 00" },
        { "note without a channel", R"({"action":"note","eventId":"p-midi-3","controlId":"control-2","noteNumber":61,"pressed":true})", "90 3D 7F" },
        { "control change", R"({"action":"cc","eventId":"p-midi-4","controlId":"cc-control-1","channel":2,"controllerNumber":65,"value":100})", "B1 41 64" },
        { "relative step down", R"({"action":"relative-cc","eventId":"p-midi-5","controlId":"cc-control-7","channel":1,"controllerNumber":50,"delta":-2})", "B0 32 3E" },
        { "relative with controller", R"({"action":"relative-cc","eventId":"p-midi-6","controlId":"cc-control-7","channel":1,"controller":51,"delta":3})", "B0 33 43" },
        { "controllerNumber wins", R"({"action":"relative-cc","eventId":"p-midi-7","controlId":"cc-control-7","channel":1,"controllerNumber":52,"controller":53,"delta":1})", "B0 34 41" },
    };

    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Cleared per case, so each case sees only its own message.
        midi.clearSentMessages();
        ASSERT_TRUE (pageSession->sendText (c.message));
        ASSERT_TRUE (test::waitFor ([&] { return ! sentMidi().empty(); }, patience));
        // A command that went out gets no reply, so the page stays silent for quietPeriod.
        EXPECT_TRUE (pageSession->receivesNothingFor (quietPeriod));
        EXPECT_EQ (sentMidi(), std::vector<std::string> { c.midiBytes });
    }

    // A repeat of an event already sent goes nowhere, and is not answered either.
    midi.clearSentMessages();
    // cases[0] again: its eventId was already sent, so nothing goes out and no error comes back
    // either.
    ASSERT_TRUE (pageSession->sendText (cases[0].message));
    EXPECT_TRUE (pageSession->receivesNothingFor (quietPeriod));
    EXPECT_TRUE (sentMidi().empty());
}

TEST_F (BridgeWebControllerTest, AnEventSentOverUdpAndThenOverTheWebSocketGoesOutOnce)
{
    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);
    test::TestUdpClient app;

    // Sent by datagram first; the acknowledgement names the eventId and accepts it.
    ASSERT_TRUE (app.send (controller->getUdpPort(), datagram ("app-midi-1")));
    const auto acknowledgement = app.receive (patience);
    ASSERT_TRUE (acknowledgement.has_value());
    EXPECT_NE (acknowledgement->find ("\"eventId\": \"app-midi-1\""), std::string::npos);
    EXPECT_NE (acknowledgement->find ("\"accepted\": true"), std::string::npos);

    // The page falls back to its WebSocket with the same identifier.
    ASSERT_TRUE (pageSession->sendText (noteCommand ("app-midi-1")));
    // The WebSocket copy is dropped without a reply, leaving one note-on in total.
    EXPECT_TRUE (pageSession->receivesNothingFor (quietPeriod));
    EXPECT_EQ (sentMidi(), std::vector<std::string> { "90 3C 7F" });
}

TEST_F (BridgeWebControllerTest, ErrorsComeBackToTheSendingPageInTheMultiLineLayout)
{
    struct Case
    {
        const char* message;
        std::string reply;
    };

    // A top-level JSON value that is not an object, such as [1,2], counts as invalid JSON. Actions
    // are case-sensitive (NOTE is unknown), and a missing action is unknown too. A value of 200,
    // channel 17 and a delta of 70 are each refused before anything is sent.
    const Case cases[] = {
        { "not json", errorJson ("Invalid JSON.") },
        { "[1,2]", errorJson ("Invalid JSON.") },
        { R"({"action":"NOTE","eventId":"e-1","noteNumber":60,"pressed":true})", errorJson ("Unknown MIDI action.") },
        { R"({"eventId":"e-2"})", errorJson ("Unknown MIDI action.") },
        { R"({"action":"cc","eventId":"e-3","channel":1,"controllerNumber":7,"value":200})", errorJson ("Invalid MIDI message value.") },
        { R"({"action":"note","eventId":"e-4","channel":17,"noteNumber":60,"pressed":true})", errorJson ("Invalid MIDI channel or message number.") },
        { R"({"action":"relative-cc","eventId":"e-5","channel":1,"controllerNumber":50,"delta":70})", errorJson ("Invalid MIDI message value.") },
    };

    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        ASSERT_TRUE (pageSession->sendText (c.message));
        // Each error comes back to the page that sent the message, one reply per message, in
        // order.
        EXPECT_EQ (pageSession->receiveText (patience), c.reply);
    }

    EXPECT_TRUE (sentMidi().empty());

    // The session stays open after errors.
    ASSERT_TRUE (pageSession->sendText (noteCommand ("after-errors")));
    // Errors do not close the page's session.
    EXPECT_TRUE (test::waitFor ([&] { return sentMidi().size() == 1; }, patience));
}

TEST_F (BridgeWebControllerTest, WhileTheUsbRouteIsInForceEveryRemoteCommandIsRefused)
{
    // The same refusal is checked on every transport while remote MIDI is not allowed.
    remoteMidiAllowed = false;
    const auto refusal = errorJson ("USB MIDI is active in Corvanta Bridge.");

    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);

    for (const auto* message : { R"({"action":"note","eventId":"u-1","channel":1,"noteNumber":60,"pressed":true})",
                                 R"({"action":"cc","eventId":"u-2","channel":1,"controllerNumber":7,"value":10})",
                                 R"({"action":"relative-cc","eventId":"u-3","channel":1,"controllerNumber":50,"delta":1})" })
    {
        SCOPED_TRACE (message);
        ASSERT_TRUE (pageSession->sendText (message));
        // All three actions get the same refusal text.
        EXPECT_EQ (pageSession->receiveText (patience), refusal);
    }

    test::TestUdpClient app;
    ASSERT_TRUE (app.send (controller->getUdpPort(), datagram ("u-4")));
    const auto acknowledgement = app.receive (patience);
    ASSERT_TRUE (acknowledgement.has_value());
    // The datagram is acknowledged with accepted false rather than dropped, so the app learns it
    // was refused.
    EXPECT_NE (acknowledgement->find ("\"accepted\": false"), std::string::npos);

    const auto reply = post ("/api/relative-cc", R"({"eventId":"u-5","channel":1,"controllerNumber":50,"delta":1})");
    EXPECT_EQ (reply.status, 400);
    // REST answers 400 with the same body the WebSocket gets.
    EXPECT_EQ (reply.body.toStdString(), refusal);

    EXPECT_TRUE (sentMidi().empty());

    // Refused identifiers were never remembered: once allowed, they go out.
    remoteMidiAllowed = true;
    ASSERT_TRUE (pageSession->sendText (R"({"action":"note","eventId":"u-1","channel":1,"noteNumber":60,"pressed":true})"));
    EXPECT_TRUE (test::waitFor ([&] { return sentMidi().size() == 1; }, patience));
}

TEST_F (BridgeWebControllerTest, APageThatGoesAwayEndsTheNotesItLeftHeldAndNoOtherPagesNotes)
{
    struct Case
    {
        const char* name;
        std::function<void (TestWebSocketPage&)> leave;
    };

    // A close frame is opcode 8 with a two-byte payload. The other two ways leave without one,
    // cleanly or by reset.
    const Case cases[] = {
        { "with a close frame", [] (TestWebSocketPage& page) { page.sendFrame (8, "\x03\xe8"); } },
        { "by closing its connection", [] (TestWebSocketPage& page) { page.close(); } },
        { "by resetting its connection", [] (TestWebSocketPage& page) { page.closeWithReset(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        midi.clearSentMessages();
        // The case name prefixes every eventId, because an identifier already sent is dropped and
        // the three cases would otherwise repeat theirs.
        const std::string prefix = c.name;
        auto leaving = openPage();
        auto staying = openPage();
        ASSERT_TRUE (leaving != nullptr && staying != nullptr);

        ASSERT_TRUE (leaving->sendText (noteCommand (prefix + "-60", 60)));
        ASSERT_TRUE (leaving->sendText (noteCommand (prefix + "-62", 62)));
        ASSERT_TRUE (staying->sendText (noteCommand (prefix + "-64", 64)));
        ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 3; }, patience));
        // Cleared after the three presses, so only what the leaving causes is compared.
        midi.clearSentMessages();

        c.leave (*leaving);
        // At least two messages first, then exactly these two. The leaving page's notes 60 and 62
        // are released in press order, while the staying page's 64 stays on and the staying page
        // hears nothing.
        ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() >= 2; }, patience));
        EXPECT_TRUE (staying->receivesNothingFor (quietPeriod));
        EXPECT_EQ (sentMidi(), (std::vector<std::string> { "80 3C 00", "80 3E 00" }));

        // The page that stays ends its own note; leaving then causes nothing more.
        midi.clearSentMessages();
        ASSERT_TRUE (staying->sendText (noteCommand (prefix + "-64-off", 64, false)));
        ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 1; }, patience));
        staying->close();
        // Waiting for no open sessions ensures the staying page's close was handled, so any
        // release it caused would already be in sentMidi.
        ASSERT_TRUE (test::waitFor ([&] { return ! controller->hasOpenSessions(); }, patience));
        EXPECT_EQ (sentMidi(), std::vector<std::string> { "80 40 00" });
    }
}

TEST_F (BridgeWebControllerTest, AHostingAppsDatagramNotesEndWithTheLastSessionFromItsAddress)
{
    auto hosted = openPage();
    auto reconnected = openPage();
    ASSERT_TRUE (hosted != nullptr && reconnected != nullptr);

    for (auto* session : { hosted.get(), reconnected.get() })
    {
        // Both connections come from the same loopback address, and both register as the hosting
        // app's sessions.
        ASSERT_TRUE (session->sendText (R"({"action":"native-session"})"));
        ASSERT_EQ (session->receiveText (patience), R"({"ok":true,"nativeSession":true})");
    }

    test::TestUdpClient app;
    // Sends one datagram and wants an acknowledgement that accepts it. A missing reply reads as an
    // empty string and fails.
    const auto sendDatagram = [&] (const std::string& eventId, int number, int value)
    {
        return app.send (controller->getUdpPort(), datagram (eventId, number, value))
            && app.receive (patience).value_or ("").find ("\"accepted\": true") != std::string::npos;
    };

    // One note started by datagram; another ended through the WebSocket after its datagram went
    // unanswered, as the page falls back.
    ASSERT_TRUE (sendDatagram ("app-60", 60, 127));
    ASSERT_TRUE (sendDatagram ("app-62", 62, 127));
    ASSERT_TRUE (hosted->sendText (noteCommand ("app-62-off", 62, false)));
    // Three messages: 60 on, 62 on, 62 off.
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 3; }, patience));
    midi.clearSentMessages();
    // Emptied so that the close below is the only event counted.
    takeEvents();

    hosted->close();
    // The one event is the clients report for hosted's close.
    ASSERT_TRUE (test::waitFor ([&] { return countEvents() == 1; }, patience));
    EXPECT_TRUE (reconnected->receivesNothingFor (quietPeriod));
    EXPECT_TRUE (sentMidi().empty()) << "a hosting-app session from the same address is still open";

    reconnected->closeWithReset();
    ASSERT_TRUE (test::waitFor ([&] { return ! sentMidi().empty(); }, patience));
    EXPECT_TRUE (test::waitFor ([&] { return ! controller->hasOpenSessions(); }, patience));
    // Only note 60 is released. 62 was already ended over the WebSocket, although its press came
    // by datagram.
    EXPECT_EQ (sentMidi(), std::vector<std::string> { "80 3C 00" });
}

TEST_F (BridgeWebControllerTest, WhileTheUsbRouteIsInForceANoteThatWentOutOverWifiCanStillEnd)
{
    auto page = openPage();
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (page->sendText (R"({"action":"native-session"})"));
    ASSERT_EQ (page->receiveText (patience), R"({"ok":true,"nativeSession":true})");

    test::TestUdpClient app;
    ASSERT_TRUE (page->sendText (noteCommand ("wifi-60", 60)));
    ASSERT_TRUE (app.send (controller->getUdpPort(), datagram ("wifi-62", 62)));
    ASSERT_TRUE (app.receive (patience).has_value());
    // Note 60 went out from the page and 62 from the app, both while Wi-Fi was in force.
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 2; }, patience));
    midi.clearSentMessages();

    remoteMidiAllowed = false;
    const auto refusal = errorJson ("USB MIDI is active in Corvanta Bridge.");

    ASSERT_TRUE (page->sendText (noteCommand ("usb-61", 61)));
    EXPECT_EQ (page->receiveText (patience), refusal);
    // A release is refused too when its note never went out: 63 was never pressed.
    ASSERT_TRUE (page->sendText (noteCommand ("usb-63-off", 63, false)));
    EXPECT_EQ (page->receiveText (patience), refusal) << "a note that never went out";

    ASSERT_TRUE (page->sendText (noteCommand ("usb-60-off", 60, false)));
    // The release of 60, pressed over Wi-Fi, goes out without a reply, like any command that is
    // sent.
    EXPECT_TRUE (page->receivesNothingFor (quietPeriod));

    ASSERT_TRUE (app.send (controller->getUdpPort(), datagram ("usb-62-off", 62, 0)));
    const auto acknowledgement = app.receive (patience);
    ASSERT_TRUE (acknowledgement.has_value());
    // The app's release of 62 is accepted as well.
    EXPECT_NE (acknowledgement->find ("\"accepted\": true"), std::string::npos);

    // Only the two releases went out, in the order they were sent.
    EXPECT_EQ (sentMidi(), (std::vector<std::string> { "80 3C 00", "80 3E 00" }));
}

TEST_F (BridgeWebControllerTest, StoppingEndsTheNotesOfADeviceThatHasNoSession)
{
    test::TestUdpClient app;
    // No page or native session is open, so the note belongs to no session.
    ASSERT_TRUE (app.send (controller->getUdpPort(), datagram ("no-session-60", 60)));
    ASSERT_TRUE (app.receive (patience).has_value());
    ASSERT_EQ (sentMidi(), std::vector<std::string> { "90 3C 7F" });

    controller->stop();
    // Checked right after stop with no wait, so stop has sent the release by the time it returns.
    EXPECT_EQ (sentMidi(), (std::vector<std::string> { "90 3C 7F", "80 3C 00" }));
}

TEST_F (BridgeWebControllerTest, EachPagesHeartbeatSaysHowLongAgoTheProgramHeardItWhetherItsPressesWouldBeLateAndItsNewestHeartbeat)
{
    // A raw TCP client, so the test itself reads every heartbeat frame.
    test::TestTcpClient page (port);
    ASSERT_TRUE (test::openWebSocket (page));

    // The session's first frame, sent as it opens: its upgrade request counts as heard, and
    // nothing else of the page has come.
    auto heartbeat = test::receiveHeartbeat (page, patience);
    ASSERT_TRUE (heartbeat.has_value());
    // heardAgo is in milliseconds. heardBeat 0 means no heartbeat of the page's has been seen, and
    // refused counts presses turned away as late.
    EXPECT_LT (heartbeat->heardAgo, 250.0);
    EXPECT_FALSE (heartbeat->late);
    EXPECT_EQ (heartbeat->heardBeat, 0);
    EXPECT_EQ (heartbeat->refused, 0);

    // The next few heartbeats, until one says what is looked for (one on its way may not yet).
    const auto awaitHeartbeat = [&] (const std::function<bool (const test::HeartbeatSeen&)>& wanted)
    {
        // Reads up to four heartbeats, because one already on its way when the frame was sent
        // still reports the state before it.
        for (int i = 0; i < 4; ++i)
        {
            heartbeat = test::receiveHeartbeat (page, patience);

            if (! heartbeat.has_value())
                return false;

            if (wanted (*heartbeat))
                return true;
        }

        return false;
    };

    // Opcode 1 marks a text frame, as a page sends it.
    const auto send = [&] (const std::string& text) { return page.send (test::makeClientFrame (1, text)); };

    // While the page sends nothing, each heartbeat says it was heard longer ago.
    while (heartbeat->heardAgo < 1000.0)
    {
        // The loop runs until heardAgo reaches a second, each heartbeat reporting a longer silence
        // than the one before.
        const auto before = heartbeat->heardAgo;
        heartbeat = test::receiveHeartbeat (page, patience);
        ASSERT_TRUE (heartbeat.has_value());
        ASSERT_GT (heartbeat->heardAgo, before);
    }

    // Any frame of the page's is heard: here a stamp alone, which judges nothing yet. It went
    // right after a heartbeat, so the next says it was heard about one interval ago, and names it.
    ASSERT_TRUE (send (R"({"action":"heartbeat","madeAt":1000,"beat":1})"));
    ASSERT_TRUE (awaitHeartbeat ([] (const test::HeartbeatSeen& seen) { return seen.heardAgo < 800.0; }));
    EXPECT_FALSE (heartbeat->late);
    // madeAt is the page's own clock stamp, and the beat number comes back as heardBeat.
    EXPECT_EQ (heartbeat->heardBeat, 1);

    // An answer that took two seconds to come back: nothing can be measured from it, so a press
    // made now would be refused as late.
    ASSERT_TRUE (send (R"({"action":"heartbeat","madeAt":2000,"beat":2,"heartbeatSentAt":)" + std::to_string (heartbeat->sentAt - 2000.0) + "}"));
    // heartbeatSentAt is set two seconds before the real sentAt, so the answer looks two seconds
    // late. For example, with a sentAt of 5000 the page claims 3000.
    ASSERT_TRUE (awaitHeartbeat ([] (const test::HeartbeatSeen& seen) { return seen.late; }));
    EXPECT_EQ (heartbeat->heardBeat, 2);

    // A press made now is refused as late, and counted so.
    ASSERT_TRUE (send (R"({"action":"note","channel":1,"noteNumber":60,"pressed":true,"eventId":"late","madeAt":2100})"));
    // A press made while the last measurement says late is refused unsent and counted in refused.
    ASSERT_TRUE (awaitHeartbeat ([] (const test::HeartbeatSeen& seen) { return seen.refused == 1; }));
    EXPECT_TRUE (sentMidi().empty());

    // A quick answer to the heartbeat just read: measured, and presses play again.
    ASSERT_TRUE (send (R"({"action":"heartbeat","madeAt":2600,"heartbeatSentAt":)" + std::to_string (heartbeat->sentAt) + "}"));
    // heartbeatSentAt equal to the real sentAt gives a short round trip, and late clears.
    ASSERT_TRUE (awaitHeartbeat ([] (const test::HeartbeatSeen& seen) { return ! seen.late; }));
    EXPECT_LT (heartbeat->heardAgo, 1000.0);
}

//==============================================================================
namespace
{
/** Long enough for any page that went silent holding a note to be found out: a deadline, not a
    measurement. */
constexpr int silentPageDeadline = 20000;

/** Held notes while pages go silent: the server's watch, the connection threads and the pages. */
class HeldNotesLivenessConcurrency : public BridgeWebControllerTest
{
protected:
    /** A page whose device left the network: once it has sent its frames it neither reads nor
        answers, and its connection stays open. */
    std::unique_ptr<test::TestTcpClient> openSilentPage (const std::vector<std::string>& texts)
    {
        // Opens the WebSocket, reads only the first heartbeat, sends its texts, then reads nothing
        // more. Null when any step fails.
        auto page = std::make_unique<test::TestTcpClient> (port);

        if (! test::openWebSocket (*page) || ! test::receiveHeartbeat (*page, patience).has_value())
            return nullptr;

        for (const auto& text : texts)
            if (! page->send (test::makeClientFrame (1, text)))
                return nullptr;

        return page;
    }

    /** True when the output is sent nothing more until the time comes. */
    bool outputStaysAsItIsUntil (std::chrono::steady_clock::time_point until)
    {
        // The deadline becomes a remaining wait that is never negative. With 3 s of a 5 s window
        // gone, sentMidi is watched for 2 s; true when nothing changed.
        const auto before = sentMidi();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now());
        return ! test::waitFor ([&] { return sentMidi() != before; }, (int) std::max<juce::int64> (0, left.count()));
    }
};
} // namespace

TEST_F (HeldNotesLivenessConcurrency, APageThatFallsSilentHoldingANoteEndsWithinSecondsWhileAnAnsweringOrIdlePageStays)
{
    auto answering = openPage();
    auto silentIdle = openSilentPage ({});
    auto silentHolder = openSilentPage ({ noteCommand ("silent-60", 60) });
    ASSERT_TRUE (answering != nullptr && silentHolder != nullptr && silentIdle != nullptr);
    // The silent holder's note-on is the first message sent.
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 1; }, patience));

    ASSERT_TRUE (answering->sendText (noteCommand ("answering-62", 62)));
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 2; }, patience));
    // The five-second window below is timed from the answering page's press.
    const auto pressed = std::chrono::steady_clock::now();

    // The silent page's note ends without a word from it, long before TCP would give up.
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 3; }, silentPageDeadline));
    // The released note is the silent page's 60 (3C), and that page's connection is then closed
    // from the server side.
    EXPECT_EQ (sentMidi().back(), "80 3C 00");
    EXPECT_TRUE (silentHolder->waitForClose (patience));

    // The page that answers the pings still holds its note well past the window, and ends it itself, once.
    EXPECT_TRUE (outputStaysAsItIsUntil (pressed + std::chrono::seconds (5)));
    ASSERT_TRUE (answering->sendText (noteCommand ("answering-62-off", 62, false)));
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 4; }, patience));
    answering->close();

    // The page that holds nothing was never even pinged (the heartbeat texts every page gets are
    // no ping), and its session still serves it.
    test::ServerFrame frame;

    // Every frame the idle page received must be a final text frame (first byte 0x81) holding a
    // heartbeat. A ping would carry a different first byte.
    while (silentIdle->hasUnreadBytes())
    {
        ASSERT_TRUE (test::readServerFrame (*silentIdle, frame, patience));
        EXPECT_EQ (frame.firstByte, 0x81) << frame.payload;
        EXPECT_EQ (frame.payload.rfind ("{\"type\":\"heartbeat\",\"sentAt\":", 0), 0u) << frame.payload;
    }
    ASSERT_TRUE (silentIdle->send (test::makeClientFrame (1, noteCommand ("idle-64", 64))));
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 5; }, patience));
    silentIdle->close();

    ASSERT_TRUE (test::waitFor ([&] { return ! controller->hasOpenSessions(); }, patience));
    // The whole history: two presses, the silent page's release, the answering page's own release,
    // then the idle page's press and its release when it closes.
    EXPECT_EQ (sentMidi(), (std::vector<std::string> { "90 3C 7F", "90 3E 7F", "80 3C 00", "80 3E 00", "90 40 7F", "80 40 00" }));
}

TEST_F (HeldNotesLivenessConcurrency, AHostingAppsDatagramNoteEndsOnceEverySessionFromItsAddressHasFallenSilent)
{
    const std::string nativeSession = R"({"action":"native-session"})";
    const std::string registered = R"({"ok":true,"nativeSession":true})";

    // Runs twice: with every session silent, and with one silent and one answering. The prefix
    // keeps the two rounds' eventIds apart, so the second round's are not dropped as repeats.
    for (const auto oneAnswers : { false, true })
    {
        SCOPED_TRACE (oneAnswers ? "one session answers" : "every session silent");
        midi.clearSentMessages();
        const std::string prefix = oneAnswers ? "answers-" : "silent-";

        // Each session is registered as the app's before the app plays.
        std::vector<std::unique_ptr<test::TestTcpClient>> silent;
        std::unique_ptr<TestWebSocketPage> answering;

        for (int i = 0; i < (oneAnswers ? 1 : 2); ++i)
        {
            silent.push_back (openSilentPage ({ nativeSession }));
            test::ServerFrame reply;
            // A silent page still reads the registration reply before it stops reading.
            ASSERT_TRUE (silent.back() != nullptr && test::readServerFrame (*silent.back(), reply, patience));
            ASSERT_EQ (reply.payload, registered);
        }

        if (oneAnswers)
        {
            answering = openPage();
            ASSERT_NE (answering, nullptr);
            ASSERT_TRUE (answering->sendText (nativeSession));
            ASSERT_EQ (answering->receiveText (patience), registered);
        }

        test::TestUdpClient app;
        ASSERT_TRUE (app.send (controller->getUdpPort(), datagram (prefix + "60", 60, 127)));
        ASSERT_TRUE (app.receive (patience).has_value());
        ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 1; }, patience));
        const auto played = std::chrono::steady_clock::now();

        // In both rounds each silent session is closed within the deadline.
        for (auto& session : silent)
            EXPECT_TRUE (session->waitForClose (silentPageDeadline));

        if (! oneAnswers)
        {
            // With every session of the address gone, the datagram's note is released.
            EXPECT_TRUE (test::waitFor ([&] { return sentMidi().size() == 2; }, patience));
            EXPECT_EQ (sentMidi(), (std::vector<std::string> { "90 3C 7F", "80 3C 00" }));
            continue;
        }

        // The app is still there through its answering session: the note waits for its own end.
        EXPECT_TRUE (outputStaysAsItIsUntil (played + std::chrono::seconds (5)));
        // The app's own release, with value 0. Closing the answering session afterwards adds no
        // second release.
        ASSERT_TRUE (app.send (controller->getUdpPort(), datagram (prefix + "60-off", 60, 0)));
        ASSERT_TRUE (app.receive (patience).has_value());
        answering->close();
        ASSERT_TRUE (test::waitFor ([&] { return ! controller->hasOpenSessions(); }, patience));
        EXPECT_EQ (sentMidi(), (std::vector<std::string> { "90 3C 7F", "80 3C 00" }));
    }
}

TEST_F (BridgeWebControllerTest, RelativeControlChangeOverRestAnswersWithStatusAndBody)
{
    struct Case
    {
        const char* body;
        int status;
        std::string reply;
    };

    // The repeat of r-1 is answered 200 like the first but sends nothing. A controller of 200 is
    // refused as a number, not as a value.
    const Case cases[] = {
        { "not json", 400, R"({"ok":false,"error":"Invalid JSON."})" },
        { "[]", 400, R"({"ok":false,"error":"Invalid JSON."})" },
        { R"({"eventId":"r-1","channel":1,"controller":50,"delta":1})", 200, R"({"ok":true})" },
        { R"({"eventId":"r-1","channel":1,"controller":50,"delta":1})", 200, R"({"ok":true})" }, // a repeat
        { R"({"eventId":"r-2","channel":1,"controller":200,"delta":1})", 400, errorJson ("Invalid MIDI channel or message number.") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const auto reply = post ("/api/relative-cc", c.body);
        EXPECT_EQ (reply.status, c.status);
        // Every reply is JSON, errors included.
        EXPECT_EQ (reply.contentType, "application/json");
        EXPECT_EQ (reply.body.toStdString(), c.reply);
    }

    // Only r-1 went out: controller 50 (0x32) with 0x41, which is 64 plus the delta of 1.
    EXPECT_EQ (sentMidi(), std::vector<std::string> { "B0 32 41" });
}

TEST_F (BridgeWebControllerTest, AnIdentifierThatIsAnObjectOrArrayIsRefusedOnEveryTransport)
{
    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);
    test::TestUdpClient app;

    // An object or array where a string identifier belongs is refused, both as eventId and as
    // controlId, on the WebSocket and through REST.
    for (const auto* identifier : { R"({"a":1})", "[1,2]" })
    {
        SCOPED_TRACE (identifier);
        const std::string id (identifier);

        ASSERT_TRUE (pageSession->sendText (R"({"action":"note","eventId":)" + id + R"(,"channel":1,"noteNumber":60,"pressed":true})"));
        EXPECT_EQ (pageSession->receiveText (patience), errorJson ("Invalid MIDI event identifier."));
        ASSERT_TRUE (pageSession->sendText (R"({"action":"cc","eventId":"c-1","controlId":)" + id + R"(,"channel":1,"controllerNumber":7,"value":1})"));
        EXPECT_EQ (pageSession->receiveText (patience), errorJson ("Invalid MIDI event identifier."));

        const auto reply = post ("/api/relative-cc", juce::String (R"({"eventId":)") + identifier + R"(,"channel":1,"controller":50,"delta":1})");
        EXPECT_EQ (reply.status, 400);
        EXPECT_EQ (reply.body.toStdString(), errorJson ("Invalid MIDI event identifier."));

        // A datagram is dropped unanswered, as every invalid one is: never acknowledged with an address.
        ASSERT_TRUE (app.send (controller->getUdpPort(), R"({"version":1,"type":"midi","eventId":)" + id
                                                             + R"(,"action":"note","channel":1,"number":60,"value":127})"));
        // Nothing comes back within quietPeriod, because invalid datagrams get no answer at all.
        EXPECT_EQ (app.receive (quietPeriod), std::nullopt);
    }

    EXPECT_TRUE (sentMidi().empty());
}

TEST_F (BridgeWebControllerTest, NumbersPastThe64BitRangeAreNeverReadAsSmallOnes)
{
    // 18446744073709551623 is 2^64 + 7: wrapped, it would send note or controller 7.
    const std::string huge = "18446744073709551623";

    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);
    // The note number is refused, not wrapped.
    ASSERT_TRUE (pageSession->sendText (R"({"action":"note","eventId":"h-1","channel":1,"noteNumber":)" + huge + R"(,"pressed":true})"));
    EXPECT_EQ (pageSession->receiveText (patience), errorJson ("Invalid MIDI channel or message number."));

    test::TestUdpClient app;
    ASSERT_TRUE (app.send (controller->getUdpPort(), R"({"version":1,"type":"midi","eventId":"h-2","action":"cc","channel":1,"number":)" + huge + R"(,"value":1})"));
    const auto acknowledgement = app.receive (patience);
    ASSERT_TRUE (acknowledgement.has_value());
    // The UDP copy is acknowledged as refused.
    EXPECT_NE (acknowledgement->find ("\"accepted\": false"), std::string::npos);

    EXPECT_EQ (post ("/api/relative-cc", R"({"eventId":"h-3","channel":1,"controller":)" + juce::String (huge) + R"(,"delta":1})").status, 400);
    EXPECT_TRUE (sentMidi().empty());

    // A REST body saturates too: the number is stored as the largest one, never as 7.
    const auto set = post ("/api/control-configuration", R"({"operation":"set","id":"control-1","messageNumber":)" + juce::String (huge) + "}");
    ASSERT_EQ (set.status, 200);
    // The number saturates to 127, the largest note or controller number.
    EXPECT_EQ (webControls.loadControl ("control-1", {}).number, 127);
}

//==============================================================================
TEST_F (BridgeWebControllerTest, HostingAppSessionsCarryTheirUsbLinkUntilTheLastOneCloses)
{
    auto hosted = openPage();
    ASSERT_NE (hosted, nullptr);
    // Opening a page records clients:true.
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "clients:true" });

    ASSERT_TRUE (hosted->sendText (R"({"action":"native-session"})"));
    EXPECT_EQ (hosted->receiveText (patience), R"({"ok":true,"nativeSession":true})");
    // Registering reports the native link as off, because no link has been reported for this
    // session yet.
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "native:false" });

    auto reply = post ("/api/native-usb-midi-state", R"({"connected":true})");
    EXPECT_EQ (reply.status, 200);
    // The reply is 200 with the link on, but the active connection stays wifi because the mode has
    // not changed.
    EXPECT_EQ (reply.body.toStdString(), R"({"ok":true,"activeConnection":"wifi"})"); // the mode is still Wi-Fi
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "native:true" });
    EXPECT_TRUE (controller->isNativeUsbMidiActive());

    // A second announcement on the same session keeps the reported link.
    ASSERT_TRUE (hosted->sendText (R"({"action":"native-session"})"));
    EXPECT_EQ (hosted->receiveText (patience), R"({"ok":true,"nativeSession":true})");
    // Registering again reports the link still on.
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "native:true" });

    // The hosting app's own link counts as a USB device for choosing the mode.
    reply = post ("/api/connection-mode", R"({"mode":"usb"})");
    EXPECT_EQ (reply.status, 200);
    // The reply already names usb, although usbModeActive is set only below, where the owner would
    // have stored the mode.
    EXPECT_EQ (reply.body.toStdString(), R"({"ok":true,"activeConnection":"usb"})");
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "mode:usb" });

    usbModeActive = true;
    EXPECT_EQ (get ("/api/connection-state").body, "{\r\n  \"ok\": true,\r\n  \"activeConnection\": \"usb\"\r\n}");

    // A second native session: it records clients:true and reports the link on.
    auto second = openPage();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->sendText (R"({"action":"native-session"})"));
    EXPECT_EQ (second->receiveText (patience), R"({"ok":true,"nativeSession":true})");
    EXPECT_EQ (takeEvents(), (std::vector<std::string> { "clients:true", "native:true" }));

    // One of two hosting-app sessions closes: the link stays.
    second->close();
    ASSERT_TRUE (test::waitFor ([&] { return countEvents() == 1; }));
    // The link stays on while one native session is left.
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "clients:true" });
    EXPECT_TRUE (controller->isNativeUsbMidiActive());

    hosted->close();
    ASSERT_TRUE (test::waitFor ([&] { return countEvents() == 2; }));
    EXPECT_EQ (takeEvents(), (std::vector<std::string> { "native:false", "clients:false" }));
    EXPECT_FALSE (controller->isNativeUsbMidiActive());
    // Once the last native session is gone the link is off. The state then reads wifi even though
    // usbModeActive is still true, because there is neither a USB device nor a link.
    EXPECT_EQ (get ("/api/connection-state").body, "{\r\n  \"ok\": true,\r\n  \"activeConnection\": \"wifi\"\r\n}");
}

TEST_F (BridgeWebControllerTest, AUsbLinkReportedWithoutASessionIsKeptButNotActive)
{
    auto reply = post ("/api/native-usb-midi-state", R"({"connected":true})");
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body.toStdString(), R"({"ok":true,"activeConnection":"wifi"})");
    // The report is accepted, but the link reads off because no native session is open.
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "native:false" });

    // The answer follows the surface device and the mode in force.
    usbDeviceConnected = true;
    usbModeActive = true;
    reply = post ("/api/native-usb-midi-state", R"({"connected":true})");
    // The reply's active connection follows the device and mode callbacks: with both true it is
    // usb.
    EXPECT_EQ (reply.body.toStdString(), R"({"ok":true,"activeConnection":"usb"})");
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "native:false" });

    // A hosting app that registers reports its link afresh: the earlier report no longer counts.
    auto hosted = openPage();
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (hosted->sendText (R"({"action":"native-session"})"));
    EXPECT_EQ (hosted->receiveText (patience), R"({"ok":true,"nativeSession":true})");
    // The report made before registration does not make the link active.
    EXPECT_FALSE (controller->isNativeUsbMidiActive());
}

TEST_F (BridgeWebControllerTest, ConnectionModeAndUsbStateRequestsAreChecked)
{
    struct Case
    {
        const char* path;
        const char* body;
        int status;
        std::string reply;
    };

    // Mode names are lower case only, and a body that is not a JSON object is refused the same
    // way. USB needs a device first (409). The USB-state route needs a connected member, so an
    // empty object or an array is refused.
    const Case cases[] = {
        { "/api/connection-mode", R"({"mode":"USB"})", 400, errorJson ("Mode must be usb or wifi.") },
        { "/api/connection-mode", R"({})", 400, errorJson ("Mode must be usb or wifi.") },
        { "/api/connection-mode", "usb", 400, errorJson ("Mode must be usb or wifi.") },
        { "/api/connection-mode", R"({"mode":"usb"})", 409, errorJson ("Connect a USB MIDI device before selecting USB MIDI.") },
        { "/api/connection-mode", R"({"mode":"wifi"})", 200, R"({"ok":true,"activeConnection":"wifi"})" },
        { "/api/native-usb-midi-state", R"({})", 400, errorJson ("USB MIDI state is required.") },
        { "/api/native-usb-midi-state", R"([true])", 400, errorJson ("USB MIDI state is required.") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + c.body);
        const auto reply = post (c.path, c.body);
        EXPECT_EQ (reply.status, c.status);
        EXPECT_EQ (reply.contentType, "application/json");
        EXPECT_EQ (reply.body.toStdString(), c.reply);
    }

    // Only the successful wifi request reached the mode callback.
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "mode:wifi" });

    usbDeviceConnected = true;
    const auto reply = post ("/api/connection-mode", R"({"mode":"usb"})");
    EXPECT_EQ (reply.body.toStdString(), R"({"ok":true,"activeConnection":"usb"})");
    EXPECT_EQ (takeEvents(), std::vector<std::string> { "mode:usb" });
    // Choosing the mode already in force still answers 200.
    EXPECT_EQ (post ("/api/connection-mode", R"({"mode":"usb"})").statusLine, "HTTP/1.1 200 OK");
}

//==============================================================================
TEST_F (BridgeWebControllerTest, FeedbackIsStoredAndPushedToEveryPageOnlyWhenItChanges)
{
    auto first = openPage();
    auto second = openPage();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // control-1 is the factory note control 40 on channel 1.
    controller->applyMidiFeedback ({ 1, 40, 5 });

    // Both pages get the push for channel 1, note 40, velocity 5, and nothing else.
    for (auto* pageSession : { first.get(), second.get() })
    {
        EXPECT_EQ (pageSession->receiveText (patience), feedbackPush ("control-1", 5));
        EXPECT_TRUE (pageSession->receivesNothingFor (quietPeriod));
    }

    // The same velocity again is not a change, so nothing is pushed.
    controller->applyMidiFeedback ({ 1, 40, 5 });
    EXPECT_TRUE (first->receivesNothingFor (quietPeriod));
    // A zero wait is enough for the second page, because the first page's wait already gave any
    // push time to arrive.
    EXPECT_TRUE (second->receivesNothingFor (0));

    const auto state = get ("/api/feedback-state").json();
    // The stored state holds one entry: the control and its last velocity.
    ASSERT_EQ (state["values"].size(), 1);
    EXPECT_EQ (state["values"][0]["id"], juce::var ("control-1"));
    EXPECT_EQ (state["values"][0]["velocity"], juce::var (5));
}

TEST_F (BridgeWebControllerTest, NoteControlsMatchTheirNumberAndControlChangeControlsTheirPressNote)
{
    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);

    // A control moved to channel 2 no longer matches its note on channel 1.
    auto moved = webControls.loadControl ("control-2", {});
    moved.channel = 2;
    ASSERT_EQ (webControls.storeControl (moved), settings::WebControlSettings::StoreResult::stored);

    struct Case
    {
        midi::MidiFeedbackEvent event;
        std::vector<std::string> expectedIds;
    };

    std::vector<std::string> pressNote115, noteControlsOn84;

    // The expected lists are read from the controls in force, in list order, so the test follows
    // the factory list without naming its members.
    for (const auto& control : webControls.getControls())
    {
        if (control.type == settings::ControlMessageType::cc && control.pressNoteNumber == 115 && control.channel == 1)
            pressNote115.push_back (control.identifier.toStdString());

        if (control.type == settings::ControlMessageType::note && control.number == 84 && control.channel == 1)
            noteControlsOn84.push_back (control.identifier.toStdString());
    }

    // More than two controls share press note 115. cc-control-3 has controller number 84, which
    // the second case shows does not colour it.
    ASSERT_GT (pressNote115.size(), 2u);
    ASSERT_EQ (webControls.loadControl ("cc-control-3", {}).number, 84);

    const Case cases[] = {
        { { 1, 115, 9 }, pressNote115 },                  // every fader and knob that takes its colour there, in list order
        { { 1, 84, 9 }, noteControlsOn84 },               // cc-control-3's controller number does not colour it
        { { 1, 41, 9 }, {} },                             // control-2 is on channel 2 now
        { { 2, 41, 0 }, { "control-2" } },                // a first velocity of 0 counts
        { { 1, 110, 127 }, { "cc-control-7" } },          // the tempo bar's own press note
        { { 3, 40, 9 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.event.channel) + "/" + juce::String (c.event.noteNumber));
        // Each expected push must arrive in list order, followed by nothing.
        controller->applyMidiFeedback (c.event);

        for (const auto& id : c.expectedIds)
            EXPECT_EQ (pageSession->receiveText (patience), feedbackPush (id, c.event.velocity));

        EXPECT_TRUE (pageSession->receivesNothingFor (quietPeriod));
    }

    // Cleared feedback is pushed again, even with the velocity it had before.
    controller->clearFeedback();
    // clearFeedback empties the stored values at once.
    EXPECT_TRUE (get ("/api/feedback-state").body.contains ("\"values\": [],"));
    controller->applyMidiFeedback ({ 1, 110, 127 });
    // The stored value was cleared, so 127 counts as a change again and is pushed.
    EXPECT_EQ (pageSession->receiveText (patience), feedbackPush ("cc-control-7", 127));
}

TEST_F (BridgeWebControllerTest, FeedbackReachesThePagesInTheOrderTheyConnected)
{
    // Plain sockets that the kernel stamps as data arrives: the push is written to one page
    // after the other, so the stamps give the order of the writes, whoever reads first. Four
    // devices, three pages each, taking turns to connect.
    std::vector<std::unique_ptr<test::TestTcpClient>> pages;
    // Four loopback addresses stand for four devices; on Linux every 127.x address reaches the
    // loopback interface.
    const char* const devices[] = { "127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4" };

    // Page i connects from address i % 4, so the devices take turns: 0, 1, 2, 3, 0, 1 and so on.
    for (int i = 0; i < 12; ++i)
    {
        auto pageSocket = std::make_unique<test::TestTcpClient> (port, 0, devices[i % 4]);
        const int on = 1;
        // The kernel stamps data arriving on each socket with the real-time clock, and
        // receiveWithArrivalTime reads that stamp back.
        ASSERT_EQ (::setsockopt (pageSocket->getHandle(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof (on)), 0);

        // Each page counts as open before the next one connects.
        const auto before = countEvents();
        ASSERT_TRUE (test::openWebSocket (*pageSocket));
        ASSERT_TRUE (test::receiveHeartbeat (*pageSocket, patience).has_value());
        // The opening must be recorded before the next page connects, so the order of connecting
        // is the order of opening.
        ASSERT_TRUE (test::waitFor ([&] { return countEvents() > before; }));
        pages.push_back (std::move (pageSocket));
    }

    // A page that leaves from the middle takes nobody's place.
    const auto beforeLeaving = countEvents();
    // The fifth page leaves and is erased, so the list keeps the open pages in their connect
    // order.
    pages[4]->close();
    pages.erase (pages.begin() + 4);
    ASSERT_TRUE (test::waitFor ([&] { return countEvents() > beforeLeaving; }));

    for (const auto velocity : { 5, 6, 7 })
    {
        SCOPED_TRACE (velocity);
        controller->applyMidiFeedback ({ 1, 40, velocity });

        const auto push = feedbackPush ("control-1", velocity);
        std::vector<std::int64_t> arrivals;

        for (auto& pageSocket : pages)
        {
            std::string bytes;
            std::int64_t arrival = 0;
            // An unmasked server text frame with a payload under 126 bytes has a two-byte header,
            // which substr (2) skips before comparing.
            ASSERT_TRUE (receiveWithArrivalTime (pageSocket->getHandle(), 2 + push.size(), bytes, arrival));
            EXPECT_EQ (bytes.substr (2), push);
            arrivals.push_back (arrival);
        }

        // Stamps in connect order mean the push was written page after page in that order.
        EXPECT_TRUE (std::is_sorted (arrivals.begin(), arrivals.end()));
    }
}

TEST_F (BridgeWebControllerTest, AClearingAmidABurstOfFeedbackLeavesNoPageWithAColourTheStoreDoesNotHold)
{
    std::vector<std::unique_ptr<TestWebSocketPage>> pages;

    for (int i = 0; i < 4; ++i)
    {
        pages.push_back (openPage());
        ASSERT_NE (pages.back(), nullptr);
    }

    // Several threads bring feedback for the same few notes at once, harder than the one MIDI
    // input thread can, so that any gap between a change and its push shows, while this thread
    // clears the feedback again and again, as loading a settings file does.
    constexpr int feeders = 3;
    // Three threads of 3000 events each over notes 40 to 47, with velocities 1 to 127 (nextInt
    // (127) gives 0 to 126).
    constexpr int eventsPerFeeder = 3000;
    std::atomic<int> feedersDone { 0 };
    std::atomic<bool> clearingsOver { false };
    std::vector<std::thread> threads;

    for (int feeder = 0; feeder < feeders; ++feeder)
    {
        threads.emplace_back ([&, feeder]
        {
            // Seeded by feeder index, so every run draws the same velocities.
            juce::Random random (feeder + 1);

            for (int i = 0; i < eventsPerFeeder; ++i)
                controller->applyMidiFeedback ({ 1, 40 + i % 8, 1 + random.nextInt (127) });

            // Counted as soon as this feeder's burst ends; the main thread stops clearing once the
            // first feeder is done.
            ++feedersDone;

            // The last clearing may come after every feeder has finished (a slow machine, a
            // sanitizer): one note after it leaves the store something to compare the pages with.
            while (! clearingsOver)
                std::this_thread::yield();

            // After clearing has stopped, each feeder sends one event on its own note, so the
            // store ends up holding something.
            controller->applyMidiFeedback ({ 1, 40 + feeder, 1 + random.nextInt (127) });
        });
    }

    int clearings = 0;

    // Clears about every 3 ms until the first feeder finishes.
    while (feedersDone == 0)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
        controller->clearFeedback();
        ++clearings;
    }

    clearingsOver = true;

    for (auto& thread : threads)
        thread.join();

    // At least one clearing must have happened during the burst.
    ASSERT_GT (clearings, 0);

    const auto stored = controller->getFeedbackSnapshot();
    ASSERT_FALSE (stored.isEmpty());

    std::vector<std::string> firstPagesPushes;

    for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex)
    {
        SCOPED_TRACE ("page " + std::to_string (pageIndex));
        // Reads pushes until the page is quiet for quietPeriod. lastVelocities maps each id to the
        // velocity of its latest push.
        auto seen = test::readFeedbackUntilQuiet (*pages[pageIndex], quietPeriod);
        auto& shown = seen.lastVelocities;

        // One history of changes, the same on every page.
        if (pageIndex == 0)
            firstPagesPushes = seen.pushes;
        else
            EXPECT_TRUE (seen.pushes == firstPagesPushes);

        // Every page saw the same sequence of pushes, and each control in the store must show the
        // stored velocity on this page.
        for (const auto& entry : stored)
        {
            SCOPED_TRACE (entry.id.toStdString());
            ASSERT_EQ (shown.count (entry.id), 1u);
            EXPECT_EQ (shown[entry.id], entry.velocity);
        }
    }
}

TEST_F (BridgeWebControllerTest, FeedbackFollowsEveryChangeOfTheControls)
{
    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);

    const auto expectPushes = [&] (midi::MidiFeedbackEvent event, std::vector<std::string> ids)
    {
        // Each step uses a velocity the named controls do not already hold, so no expected push is
        // held back as unchanged.
        controller->applyMidiFeedback (event);

        for (const auto& id : ids)
            EXPECT_EQ (pageSession->receiveText (patience), feedbackPush (id, event.velocity));

        EXPECT_TRUE (pageSession->receivesNothingFor (quietPeriod));
    };

    // The first event reads the controls; control-1 is note 40 on channel 1.
    expectPushes ({ 1, 40, 3 }, { "control-1" });

    // A control moved by the page's editor is found on its new note at once.
    ASSERT_EQ (post ("/api/control-configuration", R"({"operation":"set","id":"control-1","messageType":"note","messageNumber":90,"midiChannel":4})").status, 200);
    // Velocity 4 on the old note lights nothing.
    expectPushes ({ 1, 40, 4 }, {});
    expectPushes ({ 4, 90, 4 }, { "control-1" });

    // So is a custom control stored straight through the settings.
    settings::ControlDefinition custom ("custom-pad", "Pad");
    custom.channel = 4;
    custom.number = 90;
    // A custom control on channel 4, note 90 shares control-1's new note. Both are lit, control-1
    // first.
    ASSERT_EQ (webControls.storeControl (custom), settings::WebControlSettings::StoreResult::stored);
    expectPushes ({ 4, 90, 5 }, { "control-1", "custom-pad" });

    // Resetting the control, and emptying the whole store, bring the factory mapping back.
    ASSERT_EQ (post ("/api/control-configuration", R"({"operation":"reset","id":"control-1"})").status, 200);
    // After the reset, control-1 is back on note 40 channel 1, so note 90 lights only the custom
    // control.
    expectPushes ({ 4, 90, 6 }, { "custom-pad" });
    expectPushes ({ 1, 40, 6 }, { "control-1" });

    test::clearSettingsStore();
    // Emptying the store removes the custom control too, so note 90 lights nothing.
    expectPushes ({ 4, 90, 7 }, {});
}

// The controls change just as an arranger note has found the controls it colours: the note lights
// those of the mapping now in force, never one by the mapping replaced, which would stay lit (in
// the store the replacement cleared, and on every page) until that note came again.
TEST_F (BridgeWebControllerTest, FeedbackRacingAChangeOfTheControlsLightsThemByTheNewMappingOnly)
{
    struct Case
    {
        const char* name;
        bool loadsASettingsFile; // the controls replaced and the feedback cleared; else one control stored
        std::vector<std::pair<juce::String, int>> stored;
    };

    const Case cases[] = {
        { "a settings file loaded", true, { { "custom-pad", 9 } } },
        { "a control moved", false, { { "control-1", 3 }, { "custom-pad", 9 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the factory controls and a new controller.
        test::clearSettingsStore();

        // Run between the note's look-up and its storing, on the feedback thread itself.
        std::function<void()> changeTheControls;
        auto options = loopbackOptions (arranger.getPort());
        options.arranger.timing.pauseAfterFailureMs = 600000;
        // The hook runs after the look-up of each event. std::exchange empties changeTheControls
        // as it runs it, so the change happens for one event only.
        options.afterFeedbackLookUp = [&changeTheControls]
        {
            if (auto change = std::exchange (changeTheControls, nullptr))
                change();
        };
        startController (std::move (options));

        auto pageSession = openPage();
        ASSERT_NE (pageSession, nullptr);
        controller->applyMidiFeedback ({ 1, 40, 3 });
        // The first event lights control-1 at 3 before any change is armed.
        ASSERT_EQ (pageSession->receiveText (patience), feedbackPush ("control-1", 3));

        // control-1 leaves note 40 on channel 1 and a pad of the user's takes it.
        auto moved = webControls.loadControl ("control-1", {});
        moved.channel = 4;
        moved.number = 90;
        settings::ControlDefinition pad ("custom-pad", "Pad");
        pad.channel = 1;
        pad.number = 40;

        // Armed only now, so the next applyMidiFeedback runs it between its look-up and its
        // storing.
        changeTheControls = [&]
        {
            if (c.loadsASettingsFile)
            {
                ASSERT_EQ (webControls.replaceControls ({ moved, pad }), settings::WebControlSettings::StoreResult::stored);
                controller->clearFeedback();
                return;
            }

            ASSERT_EQ (webControls.storeControl (moved), settings::WebControlSettings::StoreResult::stored);
            ASSERT_EQ (webControls.storeControl (pad), settings::WebControlSettings::StoreResult::stored);
        };

        controller->applyMidiFeedback ({ 1, 40, 9 });
        ASSERT_EQ (changeTheControls, nullptr) << "the controls changed after the look-up";

        // Only custom-pad is lit, although the event looked up its controls before the change.
        EXPECT_EQ (pageSession->receiveText (patience), feedbackPush ("custom-pad", 9));
        EXPECT_TRUE (pageSession->receivesNothingFor (quietPeriod));

        std::vector<std::pair<juce::String, int>> stored;

        for (const auto& entry : controller->getFeedbackSnapshot())
            stored.emplace_back (entry.id, entry.velocity);

        // Loading a file clears the feedback, so control-1's 3 is gone. Moving one control keeps
        // its stored value, under the same identifier.
        EXPECT_EQ (stored, c.stored);
    }
}

TEST_F (BridgeWebControllerTest, EveryWriteOfTheControlsIsPushedToEveryPageWithTheRevisionTheRepliesCarry)
{
    auto first = openPage();
    auto second = openPage();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto atStart = controlMappingsRevisionIn (get ("/api/feedback-state"));
    // A list reply carries the same revision as the feedback state.
    EXPECT_EQ (controlMappingsRevisionIn (post ("/api/control-configuration", R"({"operation":"list"})")), atStart);

    struct Case
    {
        const char* what;
        std::function<juce::uint64()> write; // the revision that the writer learns
    };

    const Case cases[] = {
        { "a page's editor saves", [&] { return controlMappingsRevisionIn (post ("/api/control-configuration", R"({"operation":"set","id":"control-1","messageNumber":54,"midiChannel":1})")); } },
        { "a page resets the control", [&] { return controlMappingsRevisionIn (post ("/api/control-configuration", R"({"operation":"reset","id":"control-1"})")); } },
        { "a page resets a control it never changed", [&] { return controlMappingsRevisionIn (post ("/api/control-configuration", R"({"operation":"reset","id":"control-9"})")); } },
        { "the stored controls are cleared", [&] { webControls.clearStoredControls(); return settings::WebControlSettings::getRevision(); } },
        { "the controls are replaced", [&] { webControls.replaceControls ({ settings::ControlDefinition ("custom-pad", "Pad") }); return settings::WebControlSettings::getRevision(); } },
    };

    auto previous = atStart;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto made = c.write();
        // Each write moves the revision by exactly one, whichever way it is made. That includes
        // resetting a control that was never changed, although that reset writes nothing to the
        // file.
        EXPECT_EQ (made, previous + 1);

        // Pushes about the controls are sent from the message loop, so the loop runs until the
        // first page has one.
        ASSERT_TRUE (dispatchUntilReadable (*first));

        for (auto* pageSession : { first.get(), second.get() })
            EXPECT_EQ (pageSession->receiveText (patience), controlMappingsPush (made));

        // The state route reports the same revision that the push carried.
        EXPECT_EQ (controlMappingsRevisionIn (get ("/api/feedback-state")), made);
        previous = made;
    }

    // Reads, refused writes and other settings move nothing and push nothing.
    post ("/api/control-configuration", R"({"operation":"list"})");
    post ("/api/control-configuration", R"({"operation":"get","id":"control-1"})");
    // Refused requests: an invalid identifier here and a blank one next. The interface setting
    // after them is stored but touches no control.
    post ("/api/control-configuration", R"({"operation":"set","id":"<b>"})");
    post ("/api/control-configuration", R"({"operation":"reset","id":" "})");
    post ("/api/interface-settings", R"({"setting":"momentum","enabled":false})");
    // The loop runs long enough for any push to go out; then the test checks that none did.
    test::runMessageLoopFor (quietPeriod);
    EXPECT_FALSE (first->hasUnreadText());
    EXPECT_EQ (controlMappingsRevisionIn (get ("/api/feedback-state")), previous);

    // Writes that come before the pages could be told are told once, with the last revision.
    post ("/api/control-configuration", R"({"operation":"set","id":"control-2","messageNumber":60})");
    post ("/api/control-configuration", R"({"operation":"set","id":"control-3","messageNumber":61})");
    ASSERT_TRUE (dispatchUntilReadable (*first));
    // Two writes with no loop run between them give one push, carrying the later revision,
    // previous + 2.
    EXPECT_EQ (first->receiveText (patience), controlMappingsPush (previous + 2));
    test::runMessageLoopFor (quietPeriod);
    EXPECT_FALSE (first->hasUnreadText());
}

//==============================================================================
TEST_F (BridgeWebControllerTest, RequestsAreRoutedByTheirExactMethodAndPath)
{
    struct Case
    {
        const char* method;
        const char* path;
        int status;
        const char* contentType;
    };

    // Paths are case-sensitive and matched whole. A query string, a wrong method or an unsupported
    // method such as HEAD or OPTIONS gives a plain-text 404, even for the page itself.
    const Case cases[] = {
        { "GET", "/api/feedback-state", 200, "application/json" },
        { "GET", "/api/connection-state", 200, "application/json" },
        { "GET", "/api/tomber-browsers", 200, "application/json" },
        { "GET", "/api/tomber-debug", 200, "application/json" },
        { "POST", "/api/tomber-debug/reset", 200, "application/json" },
        { "GET", "/", 200, "text/html; charset=utf-8" },
        { "GET", "/app.js", 200, "application/javascript; charset=utf-8" },
        { "GET", "/favicon.png", 200, "image/png" },
        { "GET", "/api/feedback-state?x=1", 404, "text/plain; charset=utf-8" },
        { "GET", "/API/feedback-state", 404, "text/plain; charset=utf-8" },
        { "GET", "/api/relative-cc", 404, "text/plain; charset=utf-8" },
        { "GET", "/api/control-configuration", 404, "text/plain; charset=utf-8" },
        { "POST", "/api/feedback-state", 404, "text/plain; charset=utf-8" },
        { "POST", "/api/background?x=1", 404, "text/plain; charset=utf-8" },
        { "POST", "/", 404, "text/plain; charset=utf-8" },
        { "PUT", "/api/background", 404, "text/plain; charset=utf-8" },
        { "HEAD", "/", 404, "text/plain; charset=utf-8" },
        { "OPTIONS", "/api/connection-mode", 404, "text/plain; charset=utf-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.method) + " " + c.path);
        const auto reply = test::exchangeHttp (port, c.method, c.path);
        EXPECT_TRUE (reply.answered);
        EXPECT_EQ (reply.status, c.status);
        EXPECT_EQ (reply.contentType, c.contentType);

        // Every 404 has the same plain-text body.
        if (c.status == 404)
        {
            EXPECT_EQ (reply.body.toStdString(), "Not found.");
        }
    }
}

TEST_F (BridgeWebControllerTest, APageOpenedUnderANameOfTheNetworkIsSentToTheAddressTheWindowShows)
{
    // In these tests the shown address is the loopback address with the controller's port.
    const auto shown = controller->getControlUrl();
    ASSERT_EQ (shown, "http://127.0.0.1:" + juce::String (port));
    const auto index = test::exchangeHttp (port, "GET", "/").body;

    struct Case
    {
        const char* method;
        const char* path;
        const char* host;
        int status;
        const char* location; // after the address shown, or null for no redirect
    };

    // A home router's names for this computer are no names of its own, as a site rebound to its
    // address has none: the page files move to the address, everything else stays as it was.
    const Case cases[] = {
        { "GET", "/", "studio-pc.lan", 307, "/" },
        { "GET", "/index.html", "Studio-PC.fritz.box:47111", 307, "/index.html" },
        { "GET", "/styles.css", "studio-pc.lan", 307, "/styles.css" },
        { "GET", "/favicon.png", "studio-pc.lan", 307, "/favicon.png" },
        { "GET", "/nothing-here.js", "studio-pc.lan", 404, nullptr },
        { "GET", "/api/feedback-state", "studio-pc.lan", 200, nullptr },
        { "POST", "/api/background", "studio-pc.lan", 403, nullptr },
        { "GET", "/", "127.0.0.1", 200, nullptr },
        { "GET", "/", "192.168.1.20:47111", 200, nullptr },
        { "GET", "/", "localhost", 200, nullptr },
        { "GET", "/", "Corvanta.local:47111", 200, nullptr },
    };

    // A host name that is neither an address, nor localhost, nor a .local name gets a 307 to the
    // shown address, but only for page files. The redirect keeps the path and drops the port that
    // was asked for. Under such a name an unknown file stays 404, GET API routes are served and
    // POST routes get 403.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.method) + " " + c.path + " at " + c.host);
        // Each request carries its own Host header. POST rows send a valid background body, so
        // only the host decides the outcome.
        const auto reply = test::exchangeHttp (port, c.method, c.path, juce::String (c.method) == "POST" ? R"({"mode":"dark"})" : "",
                                               "Host: " + juce::String (c.host) + "\r\n");
        EXPECT_EQ (reply.status, c.status);

        if (c.location != nullptr)
        {
            EXPECT_EQ (reply.statusLine, "HTTP/1.1 307 Temporary Redirect");
            // The Location header and the body name the same target: the shown address plus the
            // path asked for.
            EXPECT_TRUE (reply.headers.contains ("\r\nLocation: " + shown + c.location + "\r\n")) << reply.headers;
            EXPECT_EQ (reply.body, "The control page is at " + shown + c.location + ".");
        }
        else
        {
            EXPECT_FALSE (reply.headers.contains ("Location:"));
        }
    }

    // Where the redirect leads the page is served, and its requests are taken.
    EXPECT_EQ (test::exchangeHttp (port, "GET", "/", {}, "Host: " + shown.fromFirstOccurrenceOf ("//", false, false) + "\r\n").body, index);
    // A POST at the shown address, with a matching Origin, is accepted.
    EXPECT_EQ (test::exchangeHttp (port, "POST", "/api/background", R"({"mode":"dark"})",
                                   "Host: " + shown.fromFirstOccurrenceOf ("//", false, false) + "\r\nOrigin: " + shown + "\r\n").status, 200);
}

TEST_F (BridgeWebControllerTest, ControlListAndOneControlAreWrittenMemberByMember)
{
    const auto list = post ("/api/control-configuration", R"({"operation":"list"})");
    EXPECT_EQ (list.status, 200);
    EXPECT_EQ (list.contentType, "application/json");

    const auto controls = list.json()["controls"];
    const auto factory = settings::FactoryDefaults::getControls();
    // 73 is the length of the factory list, and the list keeps the factory order.
    ASSERT_EQ (controls.size(), 73);

    for (int i = 0; i < controls.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (controls[i]["id"].toString(), factory[(size_t) i].identifier);
        // Each control has 11 members; cc-control-7 has a 12th, reverseDirection.
        EXPECT_EQ (controls[i].getDynamicObject()->getProperties().size(), factory[(size_t) i].identifier == "cc-control-7" ? 12 : 11);
    }

    const auto tempo = post ("/api/control-configuration", R"({"operation":"get","id":"cc-control-7"})");
    EXPECT_EQ (tempo.status, 200);
    // The exact layout of one control, with the store's current revision appended.
    EXPECT_EQ (tempo.body,
               "{\r\n"
               "  \"ok\": true,\r\n"
               "  \"control\": {\r\n"
               "    \"id\": \"cc-control-7\",\r\n"
               "    \"name\": \"Tempo\",\r\n"
               "    \"messageType\": \"cc\",\r\n"
               "    \"messageNumber\": 50,\r\n"
               "    \"midiChannel\": 1,\r\n"
               "    \"primaryColourVelocity\": 0,\r\n"
               "    \"decreaseColourVelocity\": 80,\r\n"
               "    \"increaseColourVelocity\": 1,\r\n"
               "    \"feedbackIntensity\": 50,\r\n"
               "    \"speed\": 50,\r\n"
               "    \"pressNoteNumber\": 110,\r\n"
               "    \"reverseDirection\": true\r\n"
               "  },\r\n"
               "  \"controlMappingsRevision\": " + juce::String (settings::WebControlSettings::getRevision()) + "\r\n"
               "}");

    // An identifier of no factory control gives a new default definition under it.
    const auto fresh = post ("/api/control-configuration", R"({"operation":"get","id":"my-pad","name":"Pad"})").json()["control"];
    // An identifier outside the factory list gets a default note control under the name given.
    EXPECT_EQ (fresh["id"], juce::var ("my-pad"));
    EXPECT_EQ (fresh["name"], juce::var ("Pad"));
    EXPECT_EQ (fresh["messageType"], juce::var ("note"));
    EXPECT_EQ (fresh["messageNumber"], juce::var (60));
    // get alone stores nothing.
    EXPECT_FALSE (test::isStored ("webControl.my-pad"));
}

namespace
{
/** The name as a JSON string: with only the quote and the backslash escaped, as a browser
    sends it, or with every character outside ASCII escaped as its UTF-16 units too, as
    Python's json module does by default. */
juce::String jsonName (const std::string& utf8, bool escapeAllButAscii)
{
    juce::String json ("\"");
    const auto name = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    const auto escapeUnit = [&json] (juce::uint32 unit) { json << "\\u" << juce::String::toHexString ((int) unit).paddedLeft ('0', 4); };

    for (auto t = name.getCharPointer(); ! t.isEmpty();)
    {
        // One Unicode code point per step, however many units it takes in the string's own
        // encoding.
        const auto c = (juce::uint32) t.getAndAdvance();

        if (c == '"' || c == '\\')
        {
            // The quote and the backslash get a backslash in both forms.
            json << "\\" << juce::String::charToString ((juce::juce_wchar) c);
        }
        else if (c < 0x80 || ! escapeAllButAscii)
        {
            json << juce::String::charToString ((juce::juce_wchar) c);
        }
        else if (c < 0x10000)
        {
            escapeUnit (c);
        }
        else
        {
            escapeUnit (0xd800 + ((c - 0x10000) >> 10));
            escapeUnit (0xdc00 + ((c - 0x10000) & 0x3ff));
        }
    }

    return json + "\"";
}

/** The name of control-1 in a settings file as Python's standard XML parser reads it; empty
    when it cannot parse the file. */
std::string nameReadByPython (const juce::File& settingsFile)
{
    juce::ChildProcess python;
    // The script finds control-1 by its identifier attribute under WEB_CONTROLS and writes its
    // name attribute to standard output as UTF-8 bytes.
    const juce::String script ("import sys, xml.etree.ElementTree as tree\n"
                               "control = tree.parse (sys.argv[1]).getroot().find (\"WEB_CONTROLS/CONTROL[@identifier='control-1']\")\n"
                               "sys.stdout.buffer.write (control.get ('name').encode ('utf-8'))\n");

    if (! python.start (juce::StringArray { "/usr/bin/python3", "-c", script, settingsFile.getFullPathName() }, juce::ChildProcess::wantStdOut))
        return {};

    juce::MemoryOutputStream output;
    char buffer[4096];

    // Output is read until the pipe is exhausted, and only then is the process waited for.
    for (int read; (read = python.readProcessOutput (buffer, (int) sizeof (buffer))) > 0;)
        output.write (buffer, (size_t) read);

    // A parse failure, or a process still running after ten seconds, returns empty, which no
    // tested name equals.
    if (! python.waitForProcessToFinish (10000) || python.getExitCode() != 0)
        return {};

    return { static_cast<const char*> (output.getData()), output.getDataSize() };
}

// toStdString gives UTF-8, so names compare byte for byte with the literals.
std::string utf8Of (const juce::String& text) { return text.toStdString(); }
} // namespace

TEST_F (BridgeWebControllerTest, EveryNameSentPlainOrEscapedComesBackFromTheStoreAndFromASavedSettingsFileByteForByte)
{
    const std::string names[] = {
        "\xf0\x9f\xa5\x81 Fill",                                   // beyond the Basic Multilingual Plane
        "\xf0\x9d\x84\x9e Intro \xf0\x9f\x8e\xb9",                 // two of them
        "Caf\xc3\xa9 \xe2\x86\x93 Ending",                         // within it, and the page's line-break marker
        "Ove\xcc\x81r combining",                                  // a combining mark after its letter
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", // right to left
        "\xe5\x89\x8d\xe5\xa5\x8f \xe3\x83\x95\xe3\x82\xa3\xe3\x83\xab", // CJK
        "& < > \" ' \\ /",                                         // the XML specials, and JSON's
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 \xef\xbc\xa1", // a joined sequence and a full-width letter
    };

    const auto folder = juce::File::createTempFile ("names");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto saved = folder.getChildFile ("Names.corvanta");

    for (const auto& name : names)
    {
        // Each name is sent twice: as a browser sends it, and with every non-ASCII character
        // escaped.
        for (const auto escaped : { false, true })
        {
            SCOPED_TRACE (name + (escaped ? " (escaped)" : " (plain)"));
            const auto reply = post ("/api/control-configuration",
                                     R"({"operation":"set","id":"control-1","messageNumber":61,"midiChannel":2,"name":)" + jsonName (name, escaped) + "}");
            ASSERT_EQ (reply.status, 200);
            // The reply's name, turned back into UTF-8, equals what was sent.
            EXPECT_EQ (utf8Of (reply.json()["control"]["name"].toString()), name);

            // What the next start reads.
            juce::StringPairArray stored;
            juce::var storedControl;
            // The settings file as the next start would read it; the control is stored as JSON
            // text under its key.
            ASSERT_TRUE (settings::SettingsStoreFile::readValues (settings::ManagedPropertiesFile::getSettingsFile(), stored));
            ASSERT_TRUE (core::JsonText::parse (stored["webControl.control-1"], 8, storedControl));
            EXPECT_EQ (utf8Of (storedControl["name"].toString()), name);

            juce::String error;
            ASSERT_TRUE (settings::SettingsFileCoordinator::exportToFile (saved, webControls, appearance, pageSettings, error)) << error;
            // An independent XML parser reads the exported file, so the file's own encoding and
            // escaping are checked, not only this program's reading of them.
            EXPECT_EQ (nameReadByPython (saved), name);

            // Restore Defaults, then Load Settings.
            webControls.clearStoredControls();
            appearance.reset();
            pageSettings.reset();
            // The restore must have changed the name, or the import below would prove nothing.
            ASSERT_NE (utf8Of (webControls.loadControl ("control-1", {}).name), name);

            ASSERT_TRUE (settings::SettingsFileCoordinator::importFromFile (saved, webControls, appearance, pageSettings, error)) << error;
            const auto loaded = webControls.loadControl ("control-1", {});
            EXPECT_EQ (utf8Of (loaded.name), name);
            EXPECT_EQ (loaded.number, 61);
            // Number and channel come back along with the name.
            EXPECT_EQ (loaded.channel, 2);
        }
    }

    folder.deleteRecursively();
}

TEST_F (BridgeWebControllerTest, SetStoresTheNormalisedDefinitionAndResetRestoresTheFactoryOne)
{
    // The identifier is trimmed. Members left out get default values rather than control-1's
    // current ones (number 0, channel 1, speed 100, press note 115, feedback intensity 0), so set
    // stores a whole definition.
    auto reply = post ("/api/control-configuration", R"({"operation":"set","id":" control-1 "})");
    ASSERT_EQ (reply.status, 200);

    auto stored = webControls.loadControl ("control-1", {});
    EXPECT_EQ (stored.number, 0);
    EXPECT_EQ (stored.channel, 1);
    EXPECT_EQ (stored.speed, 100);
    EXPECT_EQ (stored.pressNoteNumber, 115);
    EXPECT_EQ (stored.feedbackIntensity, 0);
    EXPECT_EQ (reply.json()["control"]["messageNumber"], juce::var (0));
    EXPECT_EQ (reply.json()["control"]["midiChannel"], juce::var (1));
    EXPECT_TRUE (test::isStored ("webControl.control-1"));

    reply = post ("/api/control-configuration",
                  R"({"operation":"set","id":"cc-control-1","name":"Lead","messageType":"cc","messageNumber":20,"midiChannel":3,)"
                  R"("primaryColourVelocity":5,"decreaseColourVelocity":6,"increaseColourVelocity":7,"feedbackIntensity":80,"speed":40,"pressNoteNumber":90,"reverseDirection":true})");
    ASSERT_EQ (reply.status, 200);
    stored = webControls.loadControl ("cc-control-1", {});
    EXPECT_EQ (stored.name, "Lead");
    EXPECT_EQ (stored.type, settings::ControlMessageType::cc);
    EXPECT_EQ (stored.number, 20);
    EXPECT_EQ (stored.channel, 3);
    EXPECT_EQ (stored.primaryColourVelocity, 5);
    EXPECT_EQ (stored.decreaseColourVelocity, 6);
    EXPECT_EQ (stored.increaseColourVelocity, 7);
    EXPECT_EQ (stored.feedbackIntensity, 80);
    EXPECT_EQ (stored.speed, 40);
    EXPECT_EQ (stored.pressNoteNumber, 90);
    EXPECT_FALSE (stored.reverseDirection); // only the tempo bar runs the other way
    // It is left out of the reply for any control but the tempo bar.
    EXPECT_FALSE (reply.json()["control"].getDynamicObject()->hasProperty ("reverseDirection"));

    struct Case
    {
        const char* body;
        bool reversed;
    };

    // For the tempo bar, a missing reverseDirection leaves it reversed, while false or null turns
    // it off.
    const Case tempoCases[] = {
        { R"({"operation":"set","id":"cc-control-7","messageType":"cc","messageNumber":50,"midiChannel":1})", true },
        { R"({"operation":"set","id":"cc-control-7","messageType":"cc","messageNumber":50,"midiChannel":1,"reverseDirection":false})", false },
        { R"({"operation":"set","id":"cc-control-7","messageType":"cc","messageNumber":50,"midiChannel":1,"reverseDirection":null})", false },
    };

    for (const auto& c : tempoCases)
    {
        SCOPED_TRACE (c.body);
        reply = post ("/api/control-configuration", c.body);
        EXPECT_EQ (reply.json()["control"]["reverseDirection"], juce::var (c.reversed));
        EXPECT_EQ (webControls.loadControl ("cc-control-7", {}).reverseDirection, c.reversed);
    }

    reply = post ("/api/control-configuration", R"({"operation":"reset","id":"cc-control-1"})");
    EXPECT_EQ (reply.status, 200);
    // The reply is the factory definition with the current revision, and the stored key is gone.
    EXPECT_EQ (reply.body.toStdString(), web::makeControlJson (settings::FactoryDefaults::getControl ("cc-control-1", {}), settings::WebControlSettings::getRevision()));
    EXPECT_FALSE (test::isStored ("webControl.cc-control-1"));

    // Resetting a control that was never changed writes nothing.
    const auto before = test::readSettingsFileBytes();
    reply = post ("/api/control-configuration", R"({"operation":"reset","id":"control-9"})");
    EXPECT_EQ (reply.body.toStdString(), web::makeControlJson (settings::FactoryDefaults::getControl ("control-9", {}), settings::WebControlSettings::getRevision()));
    // The file's bytes are unchanged, while the reply still carries a revision.
    EXPECT_EQ (test::readSettingsFileBytes(), before);
}

TEST_F (BridgeWebControllerTest, BadControlConfigurationRequestsStoreNothing)
{
    struct Case
    {
        const char* body;
        std::string error;
    };

    // An unparsable or non-object body is invalid JSON. A body with no operation has an unknown
    // one. A missing, blank or empty identifier is required, and one containing a character such
    // as < or a comma is invalid.
    const Case cases[] = {
        { "null", "Invalid JSON." },
        { "[]", "Invalid JSON." },
        { "{", "Invalid JSON." },
        { R"({"operation":"LIST"})", "Unknown configuration operation." },
        { R"({"id":"control-1"})", "Unknown configuration operation." },
        { R"({"operation":"get"})", "Control identifier is required." },
        { R"({"operation":"set","id":"   "})", "Control identifier is required." },
        { R"({"operation":"reset","id":""})", "Control identifier is required." },
        { R"({"operation":"set","id":"<script>"})", "Invalid control identifier." },
        { R"({"operation":"set","id":"a,b"})", "Invalid control identifier." },
    };

    const auto before = test::readSettingsFileBytes();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.body);
        const auto reply = post ("/api/control-configuration", c.body);
        EXPECT_EQ (reply.status, 400);
        EXPECT_EQ (reply.contentType, "application/json");
        EXPECT_EQ (reply.body.toStdString(), errorJson (c.error));
    }

    // None of the refused requests changed the settings file.
    EXPECT_EQ (test::readSettingsFileBytes(), before);
}

TEST_F (BridgeWebControllerTest, ControlsBeyondTheCustomLimitAreRefused)
{
    std::vector<settings::ControlDefinition> custom;

    for (int i = 0; i < settings::WebControlSettings::maximumCustomControls; ++i)
        custom.emplace_back ("custom-" + juce::String (i), "Custom");

    // Fills the store with exactly the maximum number of custom controls, replacing every stored
    // control.
    ASSERT_EQ (webControls.replaceControls (custom), settings::WebControlSettings::StoreResult::stored);

    auto reply = post ("/api/control-configuration", R"({"operation":"set","id":"one-too-many"})");
    // A new identifier is refused and not stored.
    EXPECT_EQ (reply.status, 400);
    EXPECT_EQ (reply.body.toStdString(), errorJson ("Too many custom controls."));
    EXPECT_FALSE (test::isStored ("webControl.one-too-many"));

    // Changing a custom control that is already stored still works.
    reply = post ("/api/control-configuration", R"({"operation":"set","id":"custom-3","messageNumber":12})");
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (webControls.loadControl ("custom-3", {}).number, 12);
}

TEST_F (BridgeWebControllerTest, ControlNamesLongerThanThePageTakesAreRefused)
{
    // A character beyond U+FFFF: two UTF-16 units, but one character for the limit.
    const auto piano = juce::String::charToString (0x1f3b9);
    const auto limitText = "A control name can have at most " + juce::String (settings::WebControlSettings::maximumNameLength) + " characters.";

    struct Case
    {
        const char* what;
        juce::String name;
        juce::String stored; // empty: refused
    };

    // Surrounding spaces are trimmed before counting, so 2 + 96 + 2 characters pass. 96 is the
    // most allowed, and a character beyond U+FFFF counts once.
    const Case cases[] = {
        { "96 characters between spaces", "  " + juce::String::repeatedString ("n", 96) + "  ", juce::String::repeatedString ("n", 96) },
        { "97 characters", juce::String::repeatedString ("m", 97), {} },
        { "96 characters beyond U+FFFF, each one character", juce::String::repeatedString (piano, 96), juce::String::repeatedString (piano, 96) },
        { "97 characters beyond U+FFFF", juce::String::repeatedString (piano, 97), {} },
    };

    // Sent as a browser sends them: characters beyond U+FFFF in UTF-8, not as escaped halves.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = test::readSettingsFileBytes();
        const auto reply = post ("/api/control-configuration", R"({"operation":"set","id":"control-1","messageNumber":5,"name":)" + core::JsonText::quoted (c.name) + "}");

        if (c.stored.isEmpty())
        {
            EXPECT_EQ (reply.status, 400);
            EXPECT_EQ (reply.body.toStdString(), errorJson (limitText.toStdString()));
            // A refused name leaves the file as it was.
            EXPECT_EQ (test::readSettingsFileBytes(), before);
        }
        else
        {
            EXPECT_EQ (reply.status, 200);
            EXPECT_EQ (webControls.loadControl ("control-1", {}).name, c.stored);
        }
    }
}

TEST_F (BridgeWebControllerTest, WritesThatWouldOutgrowTheSettingsStoreAreRefusedAndChangeNothing)
{
    // Storing control-3 first gives the reset row something to forget.
    ASSERT_EQ (post ("/api/control-configuration", R"({"operation":"set","id":"control-3","messageNumber":5})").status, 200);
    test::fillSettingsStore (20);

    struct Case
    {
        const char* path;
        const char* body;
        bool stored;
    };

    // Every write that would grow the store is refused with the store-full error. Only the reset,
    // which forgets a stored control, shrinks the store and succeeds.
    const Case cases[] = {
        { "/api/control-configuration", R"({"operation":"set","id":"control-2","name":"Two"})", false },
        { "/api/background", R"({"mode":"dark"})", false },
        { "/api/interface-settings", R"({"setting":"slowFaders","enabled":false})", false },
        { "/api/interface-settings", R"({"setting":"hapticFeedback","enabled":false})", false },
        { "/api/interface-settings", R"({"setting":"layout","mode":"fit"})", false },
        { "/api/interface-settings", R"({"setting":"tomberPanels","assignments":["lyrics","banks","lyrics"]})", false },
        // Forgetting a control makes the store smaller.
        { "/api/control-configuration", R"({"operation":"reset","id":"control-3"})", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + c.body);
        const auto before = test::readSettingsFileBytes();
        const auto reply = post (c.path, c.body);

        if (c.stored)
        {
            EXPECT_EQ (reply.status, 200);
            EXPECT_NE (test::readSettingsFileBytes(), before);
        }
        else
        {
            EXPECT_EQ (reply.status, 400);
            EXPECT_EQ (reply.body.toStdString(), errorJson (web::BridgeErrors::settingsStoreFull));
            // Each refused write leaves the file's bytes as they were.
            EXPECT_EQ (test::readSettingsFileBytes(), before);
        }
    }

    EXPECT_FALSE (test::isStored ("webControl.control-2"));
    EXPECT_EQ (appearance.getBackgroundMode(), settings::BackgroundMode::standard);
    EXPECT_TRUE (pageSettings.getSlowFaders());
    EXPECT_EQ (pageSettings.getLayoutMode(), settings::WebLayoutMode::fill);
    EXPECT_EQ (pageSettings.getPanelAssignments(), settings::WebInterfaceSettings::getDefaultPanelAssignments());
    // No callback ran: the haptic switch was refused, so the owner was never told.
    EXPECT_TRUE (takeEvents().empty());
}

TEST_F (BridgeWebControllerTest, ChangesTheSettingsFileCannotTakeHoldAndTheirRepliesSayTheyWereNotSavedAndWhy)
{
    ASSERT_EQ (post ("/api/control-configuration", R"({"operation":"set","id":"control-3","messageNumber":5})").status, 200);

    // A store larger than the disk takes: every write of it stops part-way.
    test::storeValue (test::fillerKey, juce::String::repeatedString ("x", 6000));
    // The filler is larger than the limit set below, so every save of the whole store stops
    // part-way.
    const auto before = test::readSettingsFileBytes();
    const juce::String notSaved ("Corvanta could not save this change: the system does not let Corvanta write a file that large. "
                                 "It holds until Corvanta quits; Corvanta keeps trying to save it.");

    struct Case
    {
        const char* path;
        const char* body;
        std::function<bool()> holds;
        const char* members;
    };

    const Case cases[] = {
        { "/api/control-configuration", R"({"operation":"set","id":"control-2","name":"Verse","messageNumber":61})",
          [this] { return webControls.loadControl ("control-2", {}).name == "Verse"; }, "ok control saved saveError controlMappingsRevision" },
        { "/api/control-configuration", R"({"operation":"reset","id":"control-3"})",
          [this] { return ! test::isStored ("webControl.control-3"); }, "ok control saved saveError controlMappingsRevision" },
        { "/api/background", R"({"mode":"dark"})",
          [this] { return appearance.getBackgroundMode() == settings::BackgroundMode::dark; }, "ok saved saveError" },
        { "/api/interface-settings", R"({"setting":"hapticFeedback","enabled":false})",
          [this] { return ! appearance.getHapticFeedbackEnabled(); }, "ok saved saveError" },
        { "/api/interface-settings", R"({"setting":"tomberPanels","assignments":["lyrics","banks","lyrics"]})",
          [this] { return pageSettings.getPanelAssignments() == juce::StringArray ({ "lyrics", "banks", "lyrics" }); }, "ok saved saveError" },
        // The owner stores the mode (here it only records it): the reply follows the store.
        { "/api/connection-mode", R"({"mode":"wifi"})", [] { return true; }, "ok activeConnection saved saveError" },
    };

    {
        // The size limit holds for this block only; once it ends the file can be written again.
        const test::FileSizeLimit fullDisk (4096);
        ASSERT_TRUE (fullDisk.isHeld());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.path) + " " + c.body);
            const auto reply = post (c.path, c.body);
            const auto json = reply.json();
            juce::StringArray members;

            if (auto* object = json.getDynamicObject())
                for (const auto& member : object->getProperties())
                    members.add (member.name.toString());

            // 202 means accepted and in force but not saved. The member list shows where saved and
            // saveError go in each kind of reply.
            EXPECT_EQ (reply.status, 202);
            EXPECT_EQ (members.joinIntoString (" "), c.members);
            EXPECT_EQ (json["ok"], juce::var (true));
            EXPECT_EQ (json["saved"], juce::var (false));
            EXPECT_EQ (json["saveError"].toString(), notSaved);
            // The change holds in memory.
            EXPECT_TRUE (c.holds());
            // The failed save left the file untouched.
            EXPECT_EQ (test::readSettingsFileBytes(), before);
        }
    }

    // With room again, the next change is saved, and every one before it with it.
    EXPECT_EQ (post ("/api/interface-settings", R"({"setting":"layout","mode":"fit"})").body, "{\"ok\":true}");
    // Outside the block the reply has no saved member, no reason for an unsaved store remains, and
    // the file holds every change accepted under the limit.
    EXPECT_EQ (settings::ManagedPropertiesFile::getInstance()->getUnsavedReason(), "");

    juce::StringPairArray written;
    ASSERT_TRUE (settings::SettingsStoreFile::readValues (settings::ManagedPropertiesFile::getSettingsFile(), written));
    EXPECT_TRUE (written[settings::WebControlSettings::keyForControl ("control-2")].contains ("Verse"));
    // Dark is stored as 1.
    EXPECT_EQ (written["backgroundMode"], "1");
    EXPECT_EQ (written["hapticFeedbackEnabled"], "0");
    EXPECT_EQ (written["webLayoutMode"], "0");
}

//==============================================================================
TEST_F (BridgeWebControllerTest, FeedbackStateReadsEverySettingAtTheMomentOfTheRequest)
{
    test::storeValue ("visualFeedbackLengthMs", "500");
    // Stored lengths out of range are clamped when read: 500 reads as 100 and 3 reads as 10.
    EXPECT_EQ (get ("/api/feedback-state").json()["visualFeedbackLengthMs"], juce::var (100));

    test::storeValue ("visualFeedbackLengthMs", "3");
    EXPECT_EQ (get ("/api/feedback-state").json()["visualFeedbackLengthMs"], juce::var (10));

    appearance.setBackgroundMode (settings::BackgroundMode::black);
    pageSettings.setLayoutMode (settings::WebLayoutMode::fit);
    pageSettings.setPanelAssignments ({ "lyrics", "banks", "styles" });
    // Two feedback values, control-2 (note 41) first.
    controller->applyMidiFeedback ({ 1, 41, 3 });
    controller->applyMidiFeedback ({ 1, 40, 7 });

    const auto state = get ("/api/feedback-state");
    EXPECT_EQ (state.status, 200);
    EXPECT_EQ (state.contentType, "application/json");

    juce::StringArray names;
    const auto stateObject = state.json();

    for (const auto& property : stateObject.getDynamicObject()->getProperties())
        names.add (property.name.toString());

    // The members come in a fixed order, with the revision last.
    EXPECT_EQ (names.joinIntoString (","),
               "ok,globalColorIntensity,hapticIntensity,hapticFeedbackEnabled,visualFeedbackIntensity,visualFeedbackEnabled,"
               "visualFeedbackLengthMs,visualFeedbackButtons,visualFeedbackKnobs,visualFeedbackFaders,visualFeedbackBar,"
               "backgroundMode,slowFaders,momentumEnabled,editModeEnabled,layoutMode,tomberPanelAssignments,values,controlMappingsRevision");
    EXPECT_EQ (state.json()["backgroundMode"], juce::var ("black"));
    EXPECT_EQ (state.json()["layoutMode"], juce::var ("fit"));
    // values lists the controls in the order their feedback first arrived.
    EXPECT_EQ (state.body.fromFirstOccurrenceOf ("\"tomberPanelAssignments\": ", false, false),
               "[\r\n    \"lyrics\",\r\n    \"banks\",\r\n    \"styles\"\r\n  ],\r\n"
               "  \"values\": [\r\n"
               "    {\r\n      \"id\": \"control-2\",\r\n      \"velocity\": 3\r\n    },\r\n"
               "    {\r\n      \"id\": \"control-1\",\r\n      \"velocity\": 7\r\n    }\r\n"
               "  ],\r\n"
               "  \"controlMappingsRevision\": " + juce::String (settings::WebControlSettings::getRevision()) + "\r\n}");
}

TEST_F (BridgeWebControllerTest, PageSettingsAreCheckedThenStoredAtOnce)
{
    struct Case
    {
        const char* path;
        const char* body;
        std::string error; // empty: {"ok":true}
    };

    // Background modes are lower case. Switches need a JSON boolean, not 1 or "true", and a
    // missing one is refused. Panel assignments need exactly three allowed names, repeats
    // permitted, and a plain string is no list. Setting names are case-sensitive, and an array or
    // a bare word is not a settings body.
    const Case cases[] = {
        { "/api/background", R"({"mode":"dark"})", {} },
        { "/api/background", R"({"mode":"Black"})", "Background mode is required." },
        { "/api/background", "black", "Background mode is required." },
        { "/api/interface-settings", R"({"setting":"slowFaders","enabled":false})", {} },
        { "/api/interface-settings", R"({"setting":"momentum","enabled":false})", {} },
        { "/api/interface-settings", R"({"setting":"editMode","enabled":true})", {} },
        { "/api/interface-settings", R"({"setting":"hapticFeedback","enabled":false})", {} },
        { "/api/interface-settings", R"({"setting":"visualFeedback","enabled":true})", {} },
        { "/api/interface-settings", R"({"setting":"slowFaders","enabled":1})", "Enabled must be a boolean." },
        { "/api/interface-settings", R"({"setting":"hapticFeedback","enabled":"true"})", "Enabled must be a boolean." },
        { "/api/interface-settings", R"({"setting":"momentum"})", "Enabled must be a boolean." },
        { "/api/interface-settings", R"({"setting":"layout","mode":"fit"})", {} },
        { "/api/interface-settings", R"({"setting":"layout","mode":"Fill"})", "Layout mode must be fit or fill." },
        { "/api/interface-settings", R"({"setting":"tomberPanels","assignments":["lyrics","banks","lyrics"]})", {} },
        { "/api/interface-settings", R"({"setting":"tomberPanels","assignments":["styles","songs","banks"]})", "Invalid Tomber browser assignment." },
        { "/api/interface-settings", R"({"setting":"tomberPanels","assignments":["styles","presets"]})", "Exactly three Tomber panel assignments are required." },
        { "/api/interface-settings", R"({"setting":"tomberPanels","assignments":"styles"})", "Exactly three Tomber panel assignments are required." },
        { "/api/interface-settings", R"({"setting":"Layout","mode":"fit"})", "Unknown interface setting." },
        { "/api/interface-settings", R"({})", "Unknown interface setting." },
        { "/api/interface-settings", R"([])", "Invalid interface settings." },
        { "/api/interface-settings", "layout", "Invalid interface settings." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + c.body);
        const auto reply = post (c.path, c.body);
        EXPECT_EQ (reply.contentType, "application/json");

        if (c.error.empty())
        {
            EXPECT_EQ (reply.status, 200);
            EXPECT_EQ (reply.body.toStdString(), R"({"ok":true})");
        }
        else
        {
            EXPECT_EQ (reply.status, 400);
            EXPECT_EQ (reply.body.toStdString(), errorJson (c.error));
        }
    }

    // Only the accepted rows changed anything; each refused row left the value set before it.
    EXPECT_EQ (appearance.getBackgroundMode(), settings::BackgroundMode::dark);
    EXPECT_FALSE (pageSettings.getSlowFaders());
    EXPECT_FALSE (pageSettings.getMomentum());
    EXPECT_TRUE (pageSettings.getEditMode());
    EXPECT_FALSE (appearance.getHapticFeedbackEnabled());
    EXPECT_TRUE (appearance.getVisualFeedbackEnabled());
    EXPECT_EQ (pageSettings.getLayoutMode(), settings::WebLayoutMode::fit);
    EXPECT_EQ (pageSettings.getPanelAssignments(), juce::StringArray ("lyrics", "banks", "lyrics"));

    // Only the two feedback switches tell the owner, and only when they were stored.
    EXPECT_EQ (takeEvents(), (std::vector<std::string> { "appearance", "appearance" }));
}

//==============================================================================
TEST_F (BridgeWebControllerTest, ArrangerBrowsersBeforeTheArrangerWasEverReached)
{
    // Nothing listens on the arranger's port, and the client waits after its first failure.
    const auto reply = get ("/api/tomber-browsers");
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.contentType, "application/json");

    juce::String expected = "{\r\n"
                            "  \"ok\": true,\r\n"
                            "  \"connected\": false,\r\n"
                            "  \"tomberUnavailable\": false,\r\n"
                            "  \"tempoBpm\": 0,\r\n"
                            "  \"stylesFeedbackRevision\": 0,\r\n"
                            "  \"styleMemoryNames\": [],\r\n"
                            "  \"padNames\": [],\r\n"
                            "  \"bankMemoryNames\": []";

    // Eight browser sections follow the three name lists, each one empty.
    for (auto* name : { "styles", "programs", "presets", "banks", "songs", "audio", "lyrics", "patterns" })
        expected << ",\r\n  \"" << name << "\": {\r\n    \"currentDirectory\": \"\",\r\n    \"activePath\": \"\",\r\n    \"items\": []\r\n  }";

    expected << "\r\n}";
    EXPECT_EQ (reply.body.toStdString(), expected);

    struct Case
    {
        const char* path;
        const char* body;
        int status;
        std::string error;
    };

    // A body that is not JSON names no browser. The path route therefore calls the browser
    // unknown, and the activation route answers that activation is not offered. An empty path is
    // refused before the missing connection matters.
    const Case cases[] = {
        { "/api/tomber-browser-path", R"({"browser":"Styles","path":"/Pop/"})", 400, "Unknown Tomber browser." },
        { "/api/tomber-browser-path", "not json", 400, "Unknown Tomber browser." },
        { "/api/tomber-browser-path", R"({"browser":"styles","path":""})", 400, "Tomber browser path is empty." },
        { "/api/tomber-browser-path", R"({"browser":"songs","path":"/Live/"})", 503, "Tomber API is not connected." },
        { "/api/tomber-activate", R"({"browser":"songs","path":""})", 501, "Tomber does not expose file activation for this browser." },
        { "/api/tomber-activate", "not json", 501, "Tomber does not expose file activation for this browser." },
        { "/api/tomber-activate", R"({"browser":"styles","path":""})", 400, "Tomber file path is empty." },
        { "/api/tomber-activate", R"({"browser":"presets","path":"/Organ.prs"})", 503, "Tomber API is not connected." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " " + c.body);
        const auto answer = post (c.path, c.body);
        EXPECT_EQ (answer.status, c.status);
        EXPECT_EQ (answer.contentType, "application/json");
        EXPECT_EQ (answer.body.toStdString(), errorJson (c.error));
    }
}

TEST_F (BridgeWebControllerArrangerTest, ArrangerRequestsAnswerWithTheBrowsersOnceTheArrangerFollows)
{
    ASSERT_TRUE (waitForArrangerTree());

    // The fake arranger echoes each request as an update, as an arranger that honours it does.
    auto reply = post ("/api/tomber-browser-path", R"({"browser":"styles","path":"/Pop/"})");
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.json()["styles"]["currentDirectory"], juce::var ("/Pop/"));
    // A folder reply is the full browsers state, identical to a GET that follows it.
    EXPECT_EQ (reply.body.toStdString(), get ("/api/tomber-browsers").body);

    const auto revisionBefore = (juce::int64) get ("/api/tomber-browsers").json()["stylesFeedbackRevision"];
    reply = post ("/api/tomber-activate", R"({"browser":"styles","path":"/(071) Swing.sty"})");
    EXPECT_EQ (reply.status, 200);
    // The activation moves the styles feedback revision.
    EXPECT_GT ((juce::int64) reply.json()["stylesFeedbackRevision"], revisionBefore);

    reply = post ("/api/tomber-activate", R"({"browser":"presets","path":"/Organ.prs"})");
    EXPECT_EQ (reply.status, 200);

    // An arranger that ignores a folder request: 409 after the wait; an ignored style still 200.
    arranger.setEchoRequests (false);
    reply = post ("/api/tomber-browser-path", R"({"browser":"presets","path":"/Factory/"})");
    // Without echo, the folder request waits for a change that never comes and ends in 409.
    EXPECT_EQ (reply.status, 409);
    EXPECT_EQ (reply.body.toStdString(), errorJson ("Tomber did not open this folder. This browser may currently be read-only."));

    reply = post ("/api/tomber-activate", R"({"browser":"styles","path":"/(070) Ballad.sty"})");
    // An ignored style activation still answers 200.
    EXPECT_EQ (reply.status, 200);
}

TEST_F (BridgeWebControllerArrangerTest, DebugLogsCarryTheNullOriginPermissionAndCanBeCleared)
{
    ASSERT_TRUE (waitForArrangerTree());

    auto reply = get ("/api/tomber-debug");
    EXPECT_EQ (reply.status, 200);
    // The debug route permits pages whose origin is null.
    EXPECT_TRUE (reply.headers.contains ("Access-Control-Allow-Origin: null\r\n"));
    EXPECT_GE (reply.json()["received"].size(), 1);

    // Only this reply carries the permission.
    EXPECT_FALSE (get ("/api/tomber-browsers").headers.contains ("Access-Control-Allow-Origin"));

    // The debug page is opened from a file, so its browser sends "Origin: null"; that opens
    // no other POST route.
    const juce::String fromAFile ("Origin: null\r\n");
    // A null origin is refused on any other POST route.
    EXPECT_EQ (test::exchangeHttp (port, "POST", "/api/background", R"({"mode":"dark"})", fromAFile).status, 403);

    reply = test::exchangeHttp (port, "POST", "/api/tomber-debug/reset", {}, fromAFile);
    EXPECT_EQ (reply.status, 200);
    EXPECT_EQ (reply.body.toStdString(), R"({"ok":true})");

    reply = get ("/api/tomber-debug");
    // The reset empties all three logs.
    EXPECT_EQ (reply.body.toStdString(), "{\r\n  \"ok\": true,\r\n  \"received\": [],\r\n  \"browserReceived\": [],\r\n  \"sent\": []\r\n}");
}

TEST_F (BridgeWebControllerArrangerTest, ArrangerChangesArePushedToEveryOpenPage)
{
    ASSERT_TRUE (waitForArrangerTree());

    auto first = openPage();
    auto second = openPage();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    using Tree = test::TomberSampleTree;
    // A tempo change of 96 reaches both pages as a push with tempoBpm only.
    ASSERT_TRUE (arranger.sendText (Tree::chain ({ Tree::playerId, Tree::tempoHolderId, Tree::tempoId }, 96)));

    for (auto* pageSession : { first.get(), second.get() })
        EXPECT_EQ (pageSession->receiveText (patience), "{\r\n  \"type\": \"tomber-state-changed\",\r\n  \"tempoBpm\": 96\r\n}");

    ASSERT_TRUE (arranger.sendText (Tree::chain ({ Tree::browsersId, Tree::stylesId, Tree::stylesDirectoryId }, "/Pop/")));
    // A new styles directory is pushed as a browser data change.
    EXPECT_EQ (first->receiveText (patience), "{\r\n  \"type\": \"tomber-state-changed\",\r\n  \"browserDataChanged\": true\r\n}");

    // The link going down is a change of its own.
    arranger.dropConnection();
    EXPECT_EQ (first->receiveText (patience), "{\r\n  \"type\": \"tomber-state-changed\",\r\n  \"browserDataChanged\": true\r\n}");
}

TEST (BridgeStateChangedMessage, CarriesOnlyWhatChanged)
{
    web::TomberStateChange both;
    both.browserDataChanged = true;
    both.tempoChanged = true;
    both.tempoBpm = 96;
    // Both changes appear, browserDataChanged first.
    EXPECT_EQ (web::makeStateChangedMessage (both),
               "{\r\n  \"type\": \"tomber-state-changed\",\r\n  \"browserDataChanged\": true,\r\n  \"tempoBpm\": 96\r\n}");

    web::TomberStateChange tempoOnly;
    tempoOnly.tempoChanged = true;
    tempoOnly.tempoBpm = 120;
    // When the browsers did not change, only tempoBpm is sent.
    EXPECT_EQ (web::makeStateChangedMessage (tempoOnly), "{\r\n  \"type\": \"tomber-state-changed\",\r\n  \"tempoBpm\": 120\r\n}");
}

//==============================================================================
namespace
{
/** A responder socket that goes nowhere. */
class SilentMulticastSocket final : public platform::MulticastInterfaceSocket
{
public:
    explicit SilentMulticastSocket (juce::String interfaceAddress) : address (std::move (interfaceAddress)) {}

    juce::String getAddress() const override { return address; }
    juce::String getNetmask() const override { return "255.255.255.0"; }
    // Reads nothing, and every write reports success, so a responder given this socket starts and
    // runs without a network.
    int read (void*, int, juce::String&, int&) override { return 0; }
    bool write (const juce::String&, int, const void*, int) override { return true; }

private:
    juce::String address;
};

/** A port of the kind asked for that was free a moment ago. */
int findFreeUdpPort()
{
    // Port 0 lets the system pick a free port. The socket closes as probe goes out of scope,
    // leaving the port for the caller.
    juce::DatagramSocket probe;
    probe.bindToPort (0, "127.0.0.1");
    return probe.getBoundPort();
}
} // namespace

TEST_F (BridgeWebControllerTest, AnOccupiedPageServerPortFailsTheStartAndLeavesNothingRunning)
{
    // The fixture's controller is destroyed first, so only bridge holds ports in this test.
    controller = nullptr;

    juce::StreamingSocket occupant;
    ASSERT_TRUE (occupant.createListener (0, "127.0.0.1"));

    auto options = loopbackOptions (arranger.getPort());
    // The occupied HTTP port forces the failure. The UDP port is one known to be free, so the test
    // can check afterwards that it was given up.
    options.http.port = occupant.getBoundPort();
    options.udpPort = findFreeUdpPort();
    const auto udpPort = options.udpPort;

    BridgeWebController bridge (companion, webControls, appearance, pageSettings,
                                [] { return true; }, [] { return false; }, [] { return juce::String ("wifi"); },
                                nullptr, nullptr, std::move (options));
    juce::String error;
    EXPECT_FALSE (bridge.start (error));
    // The start fails as a whole, leaving no control address and no UDP port.
    EXPECT_EQ (error, "Could not open the local control server port.");
    EXPECT_TRUE (bridge.getControlUrl().isEmpty());
    EXPECT_EQ (bridge.getUdpPort(), -1);

    // The UDP port is free again, and the arranger client never started.
    juce::DatagramSocket udp;
    // The UDP port was released again, so it can be bound here.
    EXPECT_TRUE (udp.bindToPort (udpPort, "127.0.0.1"));
    test::runMessageLoopFor (300);
    // Running the message loop gives a started arranger client time to connect; no connection
    // arrives.
    EXPECT_EQ (arranger.getConnectionCount(), 0);
}

TEST_F (BridgeWebControllerTest, AnOccupiedUdpPortLeavesThePagesOnTheWebSocket)
{
    // A plain socket without address reuse, as another program would hold the port.
    const auto occupant = ::socket (AF_INET, SOCK_DGRAM, 0);
    // A plain socket with no address reuse, so the controller cannot bind the same port.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (occupant, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    // Bound to port 0, so the port the kernel chose is read back with getsockname.
    socklen_t length = sizeof (address);
    ::getsockname (occupant, reinterpret_cast<sockaddr*> (&address), &length);

    auto options = loopbackOptions (arranger.getPort());
    options.udpPort = ntohs (address.sin_port);
    startController (std::move (options));

    // The controller starts anyway, with its UDP port at -1.
    EXPECT_EQ (controller->getUdpPort(), -1);

    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);
    ASSERT_TRUE (pageSession->sendText (noteCommand ("over-tcp")));
    // Pages still reach the MIDI output over their WebSocket.
    EXPECT_TRUE (test::waitFor ([&] { return sentMidi().size() == 1; }, patience));
    ::close (occupant);
}

TEST_F (BridgeWebControllerTest, TheTimerRetriesTheResponderUntilItStartsAndFollowsTheAddress)
{
    std::atomic<int> openAttempts { 0 };
    auto address = std::make_shared<juce::String> ("192.168.1.20");
    juce::CriticalSection addressLock;

    auto options = loopbackOptions (arranger.getPort());
    // A 40 ms timer, so retries come quickly.
    options.timerIntervalMs = 40;
    options.publisher.listMachineAddresses = [] { return juce::StringArray ("10.0.0.2"); };
    // The first two opens fail with "Busy."; the third returns a socket that never sends or
    // receives anything.
    options.publisher.openSocket = [&] (const juce::String& interfaceAddress, int, const juce::String&, juce::String& error)
    {
        if (++openAttempts < 3)
        {
            error = "Busy.";
            return std::unique_ptr<platform::MulticastInterfaceSocket>();
        }

        return std::unique_ptr<platform::MulticastInterfaceSocket> (std::make_unique<SilentMulticastSocket> (interfaceAddress));
    };
    // Read under the lock, because the controller may call this while the test thread changes the
    // address.
    options.chooseLocalAddress = [&]
    {
        const juce::ScopedLock scoped (addressLock);
        return *address;
    };

    startController (std::move (options));
    const auto httpPort = juce::String (controller->getHttpPort());
    // The URL takes its host from chooseLocalAddress and its port from the controller's HTTP port.
    EXPECT_EQ (controller->getControlUrl(), "http://192.168.1.20:" + httpPort);

    juce::StringArray urls;
    // Set after start, so the initial address is not reported.
    controller->onControlUrlChanged = [&] (const juce::String& url) { urls.add (url); };

    // The first start failed; the timer tries again until one succeeds, then stops trying.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return openAttempts.load() == 3; }, patience));
    test::runMessageLoopFor (300);
    // 300 ms at 40 ms per tick would allow several more tries, but none came after the third open
    // succeeded, and the unchanged address was not reported.
    EXPECT_EQ (openAttempts.load(), 3);
    EXPECT_TRUE (urls.isEmpty());

    {
        const juce::ScopedLock scoped (addressLock);
        *address = "fe80::1";
    }

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! urls.isEmpty(); }, patience));
    test::runMessageLoopFor (300);
    // An IPv6 address is put in brackets and reported once.
    EXPECT_EQ (urls, juce::StringArray ("http://[fe80::1]:" + httpPort));

    // A refresh reports the address even when it did not change.
    controller->refreshControlUrl();
    // refreshControlUrl reports at once, without a loop run, even when the address is unchanged.
    EXPECT_EQ (urls.size(), 2);
    EXPECT_EQ (urls[1], urls[0]);
}

TEST_F (BridgeWebControllerTest, ARestartedBridgeSendsARepeatedIdentifierAgain)
{
    auto pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);
    ASSERT_TRUE (pageSession->sendText (noteCommand ("before-restart")));
    ASSERT_TRUE (test::waitFor ([&] { return sentMidi().size() == 1; }, patience));
    // The page is destroyed while its note is still held.
    pageSession = nullptr;

    controller->stop();
    // After stop the HTTP port reads -1.
    EXPECT_EQ (controller->getHttpPort(), -1);
    // The held note has been released by the time stop returns.
    EXPECT_EQ (sentMidi(), (std::vector<std::string> { "90 3C 7F", "80 3C 00" })) << "the page left its note held";

    juce::String error;
    ASSERT_TRUE (controller->start (error));
    // A new start may bind a different port, so the port is read again.
    port = controller->getHttpPort();

    pageSession = openPage();
    ASSERT_NE (pageSession, nullptr);
    ASSERT_TRUE (pageSession->sendText (noteCommand ("before-restart")));
    // The identifier sent before the restart goes out again, because the restarted controller no
    // longer remembers it.
    EXPECT_TRUE (test::waitFor ([&] { return sentMidi().size() == 3; }, patience));
}

TEST (BridgeControlUrl, NamesTheHostAndPortAndBracketsAnIpv6Host)
{
    // An IPv4 host is used as it is.
    EXPECT_EQ (BridgeWebController::buildControlUrl ("192.168.1.20", 47111), "http://192.168.1.20:47111");
    // An IPv6 host is put in brackets before the port.
    EXPECT_EQ (BridgeWebController::buildControlUrl ("fe80::1", 47111), "http://[fe80::1]:47111");
    // With no arguments the port is 47111.
    EXPECT_TRUE (BridgeWebController::buildControlUrl().endsWith (":47111"));
}
