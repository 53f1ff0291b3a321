// The main component with fake MIDI ports and the bridge on ephemeral loopback ports: saved
// devices, commands from pages, feedback from the arranger, the USB surface route, and the
// callbacks that arrive from connection threads.

#include "support/BridgeTestClients.h"
#include "support/FakeArranger.h"
#include "support/FakeMidiPortBackend.h"
#include "support/MessageLoop.h"
#include "support/SettingsStoreForTests.h"
#include "settings/FactoryDefaults.h"
#include "ui/MainComponentTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace corvanta;
using test::TestWebSocketPage;

namespace
{
using Access = MainComponentTestAccess;

constexpr int patience = 5000;
constexpr int quietPeriod = 250;

// Two polls of the 500 ms timer and some slack: long enough for anything the poll would do.
constexpr int twoPolls = 1200;

const std::string usbRefusal = "{\r\n  \"ok\": false,\r\n  \"error\": \"USB MIDI is active in Corvanta Bridge.\"\r\n}";

std::string noteCommand (const std::string& eventId, int number = 60)
{
    return R"({"action":"note","eventId":")" + eventId + R"(","controlId":"control-1","channel":1,"noteNumber":)" + std::to_string (number)
         + R"(,"pressed":true})";
}

std::string datagram (const std::string& eventId, int number)
{
    return R"({"version":1,"type":"midi","eventId":")" + eventId + R"(","controlId":"control-1","action":"note","channel":1,"number":)"
         + std::to_string (number) + R"(,"value":127})";
}

class MainComponentBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearSettingsStore();
        midi.addDevice ("arranger");
        midi.addDevice ("surface");

        test::storeValue ("midiInputDeviceIdentifier", "arranger");
        test::storeValue ("midiOutputDeviceIdentifier", "arranger");
        test::storeValue ("surfaceMidiInputDeviceIdentifier", "surface");
        test::storeValue ("surfaceMidiOutputDeviceIdentifier", "surface");

        // The arranger is not there; its client fails once and then waits.
        arranger.stopListening();
    }

    void TearDown() override
    {
        component = nullptr;
    }

    void create()
    {
        auto options = test::makeLoopbackBridgeOptions (arranger.getPort());
        options.arranger.timing.pauseAfterFailureMs = 600000;
        component = std::make_unique<MainComponent> (midi, std::move (options));
        port = Access::bridge (*component).getHttpPort();
        Access::collectWarnings (*component, warnings);
    }

    /** A message from the surface, handled by the time this returns. */
    bool play (int status, int number, int value)
    {
        return midi.inject ("surface", juce::MidiMessage (status, number, value)) && midi.waitUntilDelivered();
    }

    /** Runs the message loop until the condition holds, so posted calls get their turn. */
    static bool eventually (const std::function<bool()>& condition)
    {
        return test::runMessageLoopUntil (condition, patience);
    }

    std::unique_ptr<TestWebSocketPage> openPage()
    {
        auto page = std::make_unique<TestWebSocketPage> (port);

        if (! page->isOpen() || ! eventually ([&] { return Access::webClientConnected (*component); }))
            return nullptr;

        return page;
    }

    /** With the USB route chosen, a hosting app's page that has opened its native session. */
    void openHostedSessionInUsbMode (std::unique_ptr<TestWebSocketPage>& hosted)
    {
        test::storeValue ("controlConnectionMode", "2");
        create();

        hosted = openPage();
        ASSERT_NE (hosted, nullptr);
        ASSERT_TRUE (hosted->sendText (R"({"action":"native-session"})"));
        EXPECT_EQ (hosted->receiveText (patience), R"({"ok":true,"nativeSession":true})");
    }

    test::HttpExchange post (const juce::String& path, const juce::String& body) { return test::exchangeHttp (port, "POST", path, body); }

    std::vector<std::string> sentTo (const juce::String& output) { return midi.getSentHex (output); }

    test::FakeMidiPortBackend midi;
    test::FakeArranger arranger;
    std::unique_ptr<MainComponent> component;
    juce::StringArray warnings;
    int port = 0;
};
} // namespace

TEST_F (MainComponentBridgeTest, OpensTheSavedDevicesAndJoinsPagesToTheArrangerBothWays)
{
    create();
    ASSERT_GT (port, 0);

    for (auto* device : { "arranger", "surface" })
    {
        SCOPED_TRACE (device);
        EXPECT_TRUE (midi.isInputStarted (device));
        EXPECT_TRUE (midi.isOutputOpen (device));
    }

    EXPECT_EQ (Access::controlPageText (*component), "corvanta.local:47111\n\nor\n\n127.0.0.1:" + juce::String (port));
    EXPECT_EQ (Access::statusText (*component), "Not connected");

    auto page = openPage();
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (eventually ([&] { return Access::statusText (*component) == "Active: Wi-Fi MIDI"; }));

    ASSERT_TRUE (page->sendText (noteCommand ("press-1")));
    ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 1; }, patience));
    EXPECT_EQ (sentTo ("arranger"), std::vector<std::string> { "90 3C 7F" });

    // The arranger colours control-1 (note 40 on channel 1); a control change colours nothing.
    ASSERT_TRUE (midi.inject ("arranger", juce::MidiMessage::controllerEvent (1, 7, 100)));
    ASSERT_TRUE (midi.inject ("arranger", juce::MidiMessage::noteOn (1, 40, (juce::uint8) 5)));
    ASSERT_TRUE (eventually ([&] { return Access::bridge (*component).getFeedbackSnapshot().size() == 1; }));
    EXPECT_EQ (page->receiveText (patience), "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"id\": \"control-1\",\r\n  \"velocity\": 5\r\n}");

    // A note-on with velocity 0 is a note-off.
    ASSERT_TRUE (midi.inject ("arranger", juce::MidiMessage::noteOn (1, 40, (juce::uint8) 0)));
    ASSERT_TRUE (eventually ([&] { return Access::bridge (*component).getFeedbackSnapshot()[0].velocity == 0; }));

    // In Wi-Fi mode nothing passes between the arranger and the surface.
    ASSERT_TRUE (midi.inject ("surface", juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100)));
    ASSERT_TRUE (midi.waitUntilDelivered());
    test::runMessageLoopFor (50);
    EXPECT_TRUE (sentTo ("surface").empty());
    EXPECT_EQ (sentTo ("arranger").size(), 1u);

    page->close();
    EXPECT_TRUE (eventually ([&] { return Access::statusText (*component) == "Not connected"; }));
}

TEST_F (MainComponentBridgeTest, TheUsbRouteJoinsTheSurfaceToTheArrangerAndRefusesPagesUntilWifiIsChosen)
{
    test::storeValue ("controlConnectionMode", "2");
    create();
    EXPECT_EQ (Access::statusText (*component), "Active: USB MIDI");

    auto page = openPage();
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (page->sendText (noteCommand ("refused")));
    EXPECT_EQ (page->receiveText (patience), usbRefusal);

    // Everything from the arranger reaches the surface; its notes also colour the page.
    ASSERT_TRUE (midi.inject ("arranger", juce::MidiMessage::noteOn (1, 40, (juce::uint8) 9)));
    ASSERT_TRUE (midi.inject ("arranger", juce::MidiMessage::controllerEvent (1, 7, 100)));
    ASSERT_TRUE (test::waitFor ([&] { return sentTo ("surface").size() == 2; }, patience));
    EXPECT_EQ (sentTo ("surface"), (std::vector<std::string> { "90 28 09", "B0 07 64" }));
    ASSERT_TRUE (eventually ([&] { return Access::bridge (*component).getFeedbackSnapshot().size() == 1; }));
    EXPECT_EQ (page->receiveText (patience), "{\r\n  \"type\": \"midi-feedback-changed\",\r\n  \"id\": \"control-1\",\r\n  \"velocity\": 9\r\n}");

    ASSERT_TRUE (midi.inject ("surface", juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100)));
    ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 1; }, patience));
    EXPECT_EQ (sentTo ("arranger"), std::vector<std::string> { "90 32 64" });

    // The surface's note, still held, ends at the arranger as the route stops.
    const auto reply = post ("/api/connection-mode", R"({"mode":"wifi"})");
    EXPECT_EQ (reply.body, R"({"ok":true,"activeConnection":"wifi"})");
    EXPECT_EQ (sentTo ("arranger"), (std::vector<std::string> { "90 32 64", "80 32 00" }));
    ASSERT_TRUE (eventually ([&] { return test::storedValue ("controlConnectionMode") == "1"; }));
    EXPECT_TRUE (eventually ([&] { return Access::statusText (*component) == "Active: Wi-Fi MIDI"; }));

    ASSERT_TRUE (page->sendText (noteCommand ("allowed")));
    ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 3; }, patience));
    EXPECT_TRUE (page->receivesNothingFor (quietPeriod));

    ASSERT_TRUE (midi.inject ("surface", juce::MidiMessage::noteOn (1, 51, (juce::uint8) 100)));
    ASSERT_TRUE (midi.waitUntilDelivered());
    EXPECT_EQ (sentTo ("arranger").size(), 3u);
}

TEST_F (MainComponentBridgeTest, UsbModeWithoutTheSurfaceLeavesThePagesInCharge)
{
    test::storeValue ("controlConnectionMode", "2");
    midi.removeInput ("surface");
    midi.removeOutput ("surface");
    create();

    EXPECT_EQ (Access::statusText (*component), "Not connected");
    EXPECT_EQ (test::exchangeHttp (port, "GET", "/api/connection-state").body, "{\r\n  \"ok\": true,\r\n  \"activeConnection\": \"wifi\"\r\n}");

    auto page = openPage();
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (page->sendText (noteCommand ("allowed")));
    EXPECT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 1; }, patience));

    // Without a surface and without a hosting app's link, USB cannot be chosen.
    const auto reply = post ("/api/connection-mode", R"({"mode":"usb"})");
    EXPECT_EQ (reply.status, 409);
}

TEST_F (MainComponentBridgeTest, ALateClientsReportCannotOverrideTheSessionsThatAreOpen)
{
    create();
    auto page = openPage();
    ASSERT_NE (page, nullptr);
    ASSERT_TRUE (eventually ([&] { return Access::statusText (*component) == "Active: Wi-Fi MIDI"; }));

    // A report of "no page" computed before this page opened arrives last.
    Access::reportClients (*component, false);
    test::runMessageLoopFor (100);
    EXPECT_TRUE (Access::webClientConnected (*component));
    EXPECT_EQ (Access::statusText (*component), "Active: Wi-Fi MIDI");

    page->close();
    ASSERT_TRUE (eventually ([&] { return Access::statusText (*component) == "Not connected"; }));

    Access::reportClients (*component, true);
    test::runMessageLoopFor (100);
    EXPECT_FALSE (Access::webClientConnected (*component));
    EXPECT_EQ (Access::statusText (*component), "Not connected");
}

TEST_F (MainComponentBridgeTest, ALateHostingAppReportCannotOverrideItsLinkAsItStandsNow)
{
    std::unique_ptr<TestWebSocketPage> hosted;
    ASSERT_NO_FATAL_FAILURE (openHostedSessionInUsbMode (hosted));

    // The registration reported the link down: the route is off and pages may send.
    ASSERT_TRUE (eventually ([&] { return ! Access::usbModeActive (*component) && Access::statusText (*component) == "Active: Wi-Fi MIDI"; }));

    const auto opensBefore = midi.getInputOpenCount ("surface");
    EXPECT_EQ (post ("/api/native-usb-midi-state", R"({"connected":true})").body, R"({"ok":true,"activeConnection":"usb"})");
    ASSERT_TRUE (eventually ([&] { return Access::statusText (*component) == "Active: USB MIDI"; }));

    // The link came up, and the second try 750 ms later went by.
    test::runMessageLoopFor (1000);

    // An older report of "down" arrives after the newer one.
    Access::reportNativeUsbMidi (*component, false);
    ASSERT_TRUE (eventually ([&] { return Access::usbModeActive (*component); }));
    test::runMessageLoopFor (100);
    EXPECT_EQ (Access::statusText (*component), "Active: USB MIDI");
    ASSERT_TRUE (hosted->sendText (noteCommand ("still-refused")));
    EXPECT_EQ (hosted->receiveText (patience), usbRefusal);

    // The session ends: its link goes with it, and a late "up" changes nothing.
    hosted->close();
    ASSERT_TRUE (eventually ([&] { return ! Access::usbModeActive (*component) && Access::statusText (*component) == "Not connected"; }));

    Access::reportNativeUsbMidi (*component, true);
    test::runMessageLoopFor (100);
    EXPECT_FALSE (Access::usbModeActive (*component));
    EXPECT_EQ (Access::statusText (*component), "Not connected");
    EXPECT_EQ (midi.getInputOpenCount ("surface"), opensBefore) << "the working surface was never closed";
}

TEST_F (MainComponentBridgeTest, AnotherOutputRefreshResetAndQuitFirstEndEveryHeldNoteOnTheOutputItSoundsOn)
{
    midi.addOutput ("synth");

    struct Case
    {
        const char* name;
        std::function<void()> act;
    };

    const Case cases[] = {
        { "another output picked", [&]
          {
              auto& outputs = *Access::deviceBox (*component, 1);

              for (int i = 0; i < outputs.getNumItems(); ++i)
                  if (outputs.getItemText (i) == "synth")
                      outputs.setSelectedId (outputs.getItemId (i), juce::sendNotificationSync);
          } },
        // The same device, opened again: ended on the old port before it closes, since the new
        // one may not open.
        { "Refresh devices, the arranger refusing to open again", [&]
          {
              midi.setOpenFails ("arranger", true);
              Access::pressRefreshDevices (*component);
          } },
        { "Reset", [&] { Access::pressReset (*component); } },
        { "Quit", [&] { component = nullptr; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        component = nullptr;
        midi.setOpenFails ("arranger", false);
        test::storeValue ("midiOutputDeviceIdentifier", "arranger");
        midi.clearSentMessages();
        create();

        // A page's note, and a note from a device that holds no session.
        auto page = openPage();
        ASSERT_NE (page, nullptr);
        ASSERT_TRUE (page->sendText (noteCommand (std::string (c.name) + "-page", 60)));
        ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 1; }, patience));
        test::TestUdpClient app;
        ASSERT_TRUE (app.send (Access::bridge (*component).getUdpPort(), datagram (std::string (c.name) + "-app", 62)));
        ASSERT_TRUE (app.receive (patience).has_value());
        ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 2; }, patience));

        c.act();
        EXPECT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() >= 4; }, patience));
        EXPECT_EQ (sentTo ("arranger"), (std::vector<std::string> { "90 3C 7F", "90 3E 7F", "80 3C 00", "80 3E 00" }));
        EXPECT_TRUE (sentTo ("synth").empty());
    }
}

// A driver that takes its time to open the chosen output holds up the window, never a press.
TEST_F (MainComponentBridgeTest, APressGoesOutWhileANewlyChosenOutputIsStillOpening)
{
    midi.addOutput ("synth");
    create();
    auto page = openPage();
    ASSERT_NE (page, nullptr);

    midi.setOutputOpenWaits ("synth", true);
    bool pressWentOut = false;

    std::thread player ([&]
    {
        if (midi.waitUntilAnOutputOpenWaits (patience) && page->sendText (noteCommand ("while-opening")))
            pressWentOut = test::waitFor ([&] { return ! sentTo ("arranger").empty(); }, patience);

        midi.setOutputOpenWaits ("synth", false);
    });

    auto& outputs = *Access::deviceBox (*component, 1);

    for (int i = 0; i < outputs.getNumItems(); ++i)
        if (outputs.getItemText (i) == "synth")
            outputs.setSelectedId (outputs.getItemId (i), juce::sendNotificationSync);

    player.join();
    EXPECT_TRUE (pressWentOut);

    // The note ends on the output it sounds on, before the new one takes over.
    EXPECT_EQ (sentTo ("arranger"), (std::vector<std::string> { "90 3C 7F", "80 3C 00" }));
    EXPECT_TRUE (sentTo ("synth").empty());
}

TEST_F (MainComponentBridgeTest, AnOccupiedPortShowsWhyTheControlPageIsUnavailable)
{
    juce::StreamingSocket occupant;
    ASSERT_TRUE (occupant.createListener (0, "127.0.0.1"));

    auto options = test::makeLoopbackBridgeOptions (arranger.getPort());
    options.http.port = occupant.getBoundPort();
    component = std::make_unique<MainComponent> (midi, std::move (options));

    EXPECT_EQ (Access::controlPageText (*component), "Control page: Unavailable (Could not open the local control server port.)");
}

TEST_F (MainComponentBridgeTest, MidiArrivingWhileTheComponentGoesAwayIsNeverHandledByHalfDestroyedParts)
{
    test::storeValue ("controlConnectionMode", "2");
    create();

    std::atomic<bool> keepSending { true };
    std::thread arrangerPlaying ([&]
    {
        for (int note = 0; keepSending.load(); note = (note + 1) % 128)
        {
            midi.inject ("arranger", juce::MidiMessage::noteOn (1, note, (juce::uint8) 64));
            midi.inject ("surface", juce::MidiMessage::noteOn (1, note, (juce::uint8) 64));
            std::this_thread::yield();
        }
    });

    ASSERT_TRUE (test::waitFor ([&] { return ! sentTo ("surface").empty(); }, patience));
    component = nullptr;
    keepSending = false;
    arrangerPlaying.join();

    EXPECT_FALSE (midi.isInputOpen ("arranger"));
    EXPECT_FALSE (midi.isInputOpen ("surface"));
    test::runMessageLoopFor (50); // posted feedback for the gone component does nothing
}

// Closing a working surface to open it again would drop whatever the musician plays at that
// moment, and the route is already on by then.
TEST_F (MainComponentBridgeTest, AHostingAppsLinkComingUpLeavesAWorkingSurfaceOpen)
{
    std::unique_ptr<TestWebSocketPage> hosted;
    ASSERT_NO_FATAL_FAILURE (openHostedSessionInUsbMode (hosted));
    ASSERT_TRUE (eventually ([&] { return ! Access::usbModeActive (*component); }));

    const auto opensBefore = midi.getInputOpenCount ("surface") + midi.getOutputOpenCount ("surface");
    EXPECT_EQ (post ("/api/native-usb-midi-state", R"({"connected":true})").status, 200);
    ASSERT_TRUE (eventually ([&] { return Access::statusText (*component) == "Active: USB MIDI"; }));

    // Past the second try 750 ms later, and a repeated report of the same link.
    test::runMessageLoopFor (1200);
    EXPECT_EQ (post ("/api/native-usb-midi-state", R"({"connected":true})").status, 200);
    test::runMessageLoopFor (1000);
    EXPECT_EQ (midi.getInputOpenCount ("surface") + midi.getOutputOpenCount ("surface"), opensBefore);
    EXPECT_TRUE (midi.isInputStarted ("surface"));
}

TEST_F (MainComponentBridgeTest, ASurfaceThatCouldNotOpenWhenItsLinkCameUpIsOpenedLater)
{
    std::unique_ptr<TestWebSocketPage> hosted;
    ASSERT_NO_FATAL_FAILURE (openHostedSessionInUsbMode (hosted));
    ASSERT_TRUE (eventually ([&] { return ! Access::usbModeActive (*component); }));

    // The app's port went away with its link, and comes back refusing to open at first.
    midi.removeInput ("surface");
    midi.removeOutput ("surface");
    ASSERT_TRUE (eventually ([&] { return ! midi.isInputOpen ("surface") && ! midi.isOutputOpen ("surface"); }));
    midi.setOpenFails ("surface", true);
    midi.addDevice ("surface");

    EXPECT_EQ (post ("/api/native-usb-midi-state", R"({"connected":true})").status, 200);
    test::runMessageLoopFor (quietPeriod);
    ASSERT_FALSE (midi.isInputOpen ("surface"));
    EXPECT_NE (Access::statusText (*component), "Active: USB MIDI");

    midi.setOpenFails ("surface", false);
    EXPECT_TRUE (eventually ([&] { return midi.isInputOpen ("surface") && midi.isOutputOpen ("surface"); }));
}

TEST_F (MainComponentBridgeTest, EveryWayTheUsbRouteStopsEndsTheSurfacesKeyAndPedalAtTheArrangerOnce)
{
    const auto pick = [this] (int boxIndex, const juce::String& itemText)
    {
        auto& box = *Access::deviceBox (*component, boxIndex);

        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == itemText)
                box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
    };

    struct Case
    {
        const char* name;
        std::function<void()> stopTheRoute;
    };

    const Case cases[] = {
        { "a page chooses Wi-Fi", [&] { post ("/api/connection-mode", R"({"mode":"wifi"})"); } },
        { "the hosting app's link goes down", [&] { Access::reportNativeUsbMidi (*component, false); } },
        { "the surface is unplugged", [&] { midi.removeInput ("surface"); midi.removeOutput ("surface"); } },
        { "the surface's input is set to None", [&] { pick (2, "None"); } },
        { "the arranger's output is changed", [&] { pick (1, "spare"); } },
        { "Reset", [&] { Access::pressReset (*component); } },
        { "Quit", [&] { component = nullptr; } },
    };

    midi.addOutput ("spare");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        component = nullptr;
        midi.removeInput ("surface");
        midi.removeOutput ("surface");
        midi.addDevice ("surface");
        test::storeValue ("midiOutputDeviceIdentifier", "arranger");
        test::storeValue ("surfaceMidiInputDeviceIdentifier", "surface");
        test::storeValue ("controlConnectionMode", "2");
        create();
        ASSERT_EQ (Access::statusText (*component), "Active: USB MIDI");
        midi.clearSentMessages();

        ASSERT_TRUE (midi.inject ("surface", juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100)));
        ASSERT_TRUE (midi.inject ("surface", juce::MidiMessage::controllerEvent (1, 64, 127)));
        ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 2; }, patience));

        c.stopTheRoute();

        const std::vector<std::string> endedOnce { "90 32 64", "B0 40 7F", "80 32 00", "B0 40 00" };
        EXPECT_TRUE (eventually ([&] { return sentTo ("arranger").size() >= endedOnce.size(); }));
        test::runMessageLoopFor (quietPeriod);
        EXPECT_EQ (sentTo ("arranger"), endedOnce);
        EXPECT_TRUE (sentTo ("spare").empty());
    }
}

// A change of the device list that leaves the chosen devices listed touches none of their
// working ports, and Refresh leaves the surface's input open while it holds anything: a key the
// surface lets go at any step of either still ends its note at the arranger, and the key and
// pedal it goes on holding are not ended by the program.
TEST_F (MainComponentBridgeTest, AKeyLetGoWhileTheListChangesOrRefreshRunsEndsItsNoteAndNothingHeldIsCut)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare, change;
        std::vector<std::string> letGoAtTheArranger; // each form the key's let-go may arrive in
    };

    const auto unplugKeyboard = [&] { midi.removeInput ("keyboard"); midi.removeOutput ("keyboard"); };

    const Case cases[] = {
        { "another device is plugged in", unplugKeyboard, [&] { midi.addDevice ("keyboard"); Access::pollDevices (*component); }, { "80 3C 40" } },
        { "another device is unplugged", [&] { midi.addDevice ("keyboard"); }, [&] { unplugKeyboard(); Access::pollDevices (*component); }, { "80 3C 40" } },

        // Refresh closes the arranger's port for a moment to open it again: a key let go then
        // ends its note as soon as the port is back, with the release kept for it, of velocity 0.
        { "Refresh devices", [] {}, [&] { Access::pressRefreshDevices (*component); }, { "80 3C 40", "80 3C 00" } },
    };

    const auto inject = [&] (int status, int number, int value) { return midi.inject ("surface", juce::MidiMessage (status, number, value)); };

    test::storeValue ("controlConnectionMode", "2");
    create();
    ASSERT_EQ (Access::statusText (*component), "Active: USB MIDI");

    for (const auto& c : cases)
    {
        for (int step = 0;; ++step)
        {
            c.prepare();
            Access::pollDevices (*component);
            midi.clearSentMessages();

            ASSERT_TRUE (inject (0x90, 0x3c, 0x64) && inject (0x90, 0x40, 0x64) && inject (0xb0, 64, 127));
            ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 3; }, patience));
            midi.clearSentMessages();

            midi.injectAtStep (step, "surface", juce::MidiMessage (0x80, 0x3c, 0x40));
            c.change();
            const auto steps = midi.finishStepInjection();
            ASSERT_TRUE (midi.waitUntilDelivered());

            SCOPED_TRACE (juce::String (c.name) + ", the key let go at "
                          + (step < (int) steps.size() ? "\"" + steps[(size_t) step] + "\"" : juce::String ("the end")));
            const auto letGo = sentTo ("arranger");
            ASSERT_EQ (letGo.size(), 1u);
            EXPECT_NE (std::find (c.letGoAtTheArranger.begin(), c.letGoAtTheArranger.end(), letGo[0]), c.letGoAtTheArranger.end()) << letGo[0];
            EXPECT_EQ (Access::statusText (*component), "Active: USB MIDI");

            ASSERT_TRUE (inject (0x80, 0x40, 0x40) && inject (0xb0, 64, 0));
            ASSERT_TRUE (test::waitFor ([&] { return sentTo ("arranger").size() == 3; }, patience));
            EXPECT_EQ (sentTo ("arranger"), (std::vector<std::string> { letGo[0], "80 40 40", "B0 40 00" }));

            if (step >= (int) steps.size())
                break;
        }
    }
}

// A device that goes away and comes back between two polls can leave its port dead while the
// lists look the same: the poll cannot tell, and Refresh opens the port again. A key the surface
// holds across Refresh ends at the arranger once, when the player lets it go.
TEST_F (MainComponentBridgeTest, RefreshBringsBackADeadArrangerPortAndASurfaceKeyHeldAcrossItEndsOnceWhenLetGo)
{
    test::storeValue ("controlConnectionMode", "2");
    create();
    ASSERT_EQ (Access::statusText (*component), "Active: USB MIDI");

    ASSERT_TRUE (play (0x90, 0x3c, 0x64));
    midi.makeOpenOutputsDead ("arranger");
    test::runMessageLoopFor (twoPolls);
    ASSERT_TRUE (play (0xb0, 1, 10));
    EXPECT_EQ (sentTo ("arranger"), std::vector<std::string> { "90 3C 64" }) << "the poll leaves the dead port as it is";

    Access::pressRefreshDevices (*component);
    ASSERT_TRUE (play (0xb0, 1, 11));
    ASSERT_TRUE (play (0x80, 0x3c, 0x40));
    test::runMessageLoopFor (quietPeriod);
    EXPECT_EQ (sentTo ("arranger"), (std::vector<std::string> { "90 3C 64", "B0 01 0B", "80 3C 40" }));
    EXPECT_EQ (Access::statusText (*component), "Active: USB MIDI");
    EXPECT_EQ (warnings.joinIntoString ("|"), "MIDI connection: " + juce::String (MainComponent::surfaceInputHeldText));
}

// What the surface sends while its input is closed is lost, a key's let-go with it: Refresh opens
// that input again only while the surface holds nothing at the arranger, and otherwise tells the
// user. Pressed again while the same hold lasts, it opens it all the same and ends what is held,
// since an input that died with a key down never delivers that key's let-go.
TEST_F (MainComponentBridgeTest, RefreshOpensTheSurfacesInputAgainWhenItHoldsNothingOrWhenPressedTwiceDuringOneHold)
{
    test::storeValue ("controlConnectionMode", "2");
    create();
    const auto opensBefore = midi.getInputOpenCount ("surface");
    const auto opensSince = [&] { return midi.getInputOpenCount ("surface") - opensBefore; };

    ASSERT_TRUE (play (0xb0, 64, 127));
    Access::pressRefreshDevices (*component);
    EXPECT_EQ (opensSince(), 0);
    EXPECT_EQ (warnings.joinIntoString ("|"), "MIDI connection: " + juce::String (MainComponent::surfaceInputHeldText));

    // The pedal let go and a key pressed: a hold of its own, so the input is left open again.
    ASSERT_TRUE (play (0xb0, 64, 0) && play (0x90, 0x3c, 0x64));
    Access::pressRefreshDevices (*component);
    EXPECT_EQ (opensSince(), 0);
    EXPECT_EQ (warnings.size(), 2);

    midi.clearSentMessages();
    Access::pressRefreshDevices (*component);
    EXPECT_EQ (opensSince(), 1);
    EXPECT_EQ (sentTo ("arranger"), std::vector<std::string> { "80 3C 00" });

    Access::pressRefreshDevices (*component);
    EXPECT_EQ (opensSince(), 2);
    EXPECT_EQ (warnings.size(), 2);

    ASSERT_TRUE (play (0x90, 0x3d, 0x64));
    EXPECT_EQ (sentTo ("arranger"), (std::vector<std::string> { "80 3C 00", "90 3D 64" })) << "the route goes on";
}

// Refresh looks whether the surface holds anything before it closes the surface's input: a key
// pressed at any moment of Refresh, after the look as much as before it, is never ended by the
// program while the player holds it. It sounds and ends once, when let go, or is not played.
TEST_F (MainComponentBridgeTest, AKeyPressedAtAnyStepOfRefreshIsNotEndedWhileHeld)
{
    test::storeValue ("controlConnectionMode", "2");
    create();
    ASSERT_EQ (Access::statusText (*component), "Active: USB MIDI");

    const std::vector<std::string> playedAndLetGo { "90 3C 64", "80 3C 40" }, notPlayed { "80 3C 40" };

    for (int step = 0;; ++step)
    {
        midi.clearSentMessages();
        midi.injectAtStep (step, "surface", juce::MidiMessage (0x90, 0x3c, 0x64));
        Access::pressRefreshDevices (*component);
        const auto steps = midi.finishStepInjection();
        ASSERT_TRUE (midi.waitUntilDelivered());
        ASSERT_EQ (Access::statusText (*component), "Active: USB MIDI");
        ASSERT_TRUE (play (0x80, 0x3c, 0x40));

        SCOPED_TRACE (juce::String ("the key pressed at ")
                      + (step < (int) steps.size() ? "\"" + steps[(size_t) step] + "\"" : juce::String ("the end")));
        const auto sent = sentTo ("arranger");
        EXPECT_TRUE (sent == playedAndLetGo || sent == notPlayed) << ::testing::PrintToString (sent);

        if (step >= (int) steps.size())
            break;
    }
}

// The user is told when Refresh leaves the surface's input open for a key held down, before a
// second Refresh ends that key: not when the companion side's failure is the alert shown instead.
TEST_F (MainComponentBridgeTest, ASecondRefreshEndsWhatTheSurfaceHoldsOnlyAfterTheUserWasToldOfIt)
{
    midi.addInput ("feedback");
    test::storeValue ("midiInputDeviceIdentifier", "feedback");
    test::storeValue ("controlConnectionMode", "2");
    create();
    ASSERT_EQ (Access::statusText (*component), "Active: USB MIDI");
    const auto opensBefore = midi.getInputOpenCount ("surface");

    ASSERT_TRUE (play (0xb0, 64, 127));
    midi.setOpenFails ("feedback", true);
    Access::pressRefreshDevices (*component);
    EXPECT_EQ (warnings.joinIntoString ("|"), "MIDI connection: Could not open the selected MIDI input device.");

    midi.setOpenFails ("feedback", false);
    midi.clearSentMessages();
    Access::pressRefreshDevices (*component);
    EXPECT_EQ (warnings[1], "MIDI connection: " + juce::String (MainComponent::surfaceInputHeldText));
    EXPECT_EQ (midi.getInputOpenCount ("surface"), opensBefore) << "left open, the pedal still down";
    EXPECT_TRUE (sentTo ("arranger").empty());

    Access::pressRefreshDevices (*component);
    EXPECT_EQ (midi.getInputOpenCount ("surface"), opensBefore + 1);
    EXPECT_EQ (sentTo ("arranger"), std::vector<std::string> { "B0 40 00" });
}

//==============================================================================
namespace
{
/** The palette's slider of a row (0 palette, 1 colour intensity, 2 haptic, 3 visual, 4 length). */
juce::Slider& paletteSlider (MainComponent& component, int row)
{
    auto* palette = Access::panel (component).getChildComponent (20);
    return *dynamic_cast<juce::Slider*> (palette->getChildComponent (row));
}
} // namespace

TEST_F (MainComponentBridgeTest, LoadingThePaletteWritesNothingBack)
{
    test::storeValue ("feedbackPaletteVelocity", "20");
    test::storeValue ("hapticIntensity", "70");
    test::storeValue ("hapticFeedbackEnabled", "0");
    test::storeValue ("visualFeedbackIntensity", "35");
    test::storeValue ("visualFeedbackEnabled", "1");

    const char* const appearanceKeys[] = { "overallFeedbackIntensity", "feedbackPaletteVelocity", "hapticIntensity", "hapticFeedbackEnabled",
                                           "visualFeedbackIntensity", "visualFeedbackEnabled", "visualFeedbackLengthMs", "visualFeedbackButtons",
                                           "visualFeedbackKnobs", "visualFeedbackFaders", "visualFeedbackBar" };
    juce::StringPairArray before;
    for (auto* key : appearanceKeys)
        if (test::isStored (key))
            before.set (key, test::storedValue (key));

    create();
    test::runMessageLoopFor (100);

    const auto& palette = Access::panel (*component).getPalette();
    EXPECT_EQ (palette.getPaletteVelocity(), 20);
    EXPECT_EQ (palette.getHapticIntensity(), 0) << "switched off shows 0";
    EXPECT_EQ (palette.getVisualIntensity(), 35);

    // As after a settings file was loaded.
    Access::applyFeedbackSettings (*component);
    test::runMessageLoopFor (50);

    for (auto* key : appearanceKeys)
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (test::isStored (key), before.containsKey (key));
        EXPECT_EQ (test::storedValue (key), before[key]);
    }
}

TEST_F (MainComponentBridgeTest, TheUsersPaletteMovesAreStoredAtOnceAndReachThePages)
{
    create();

    struct Case
    {
        int row, value;
        juce::StringPairArray expectedStore;
    };

    const auto pairs = [] (std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        juce::StringPairArray result;
        for (auto& [key, value] : entries)
            result.set (key, value);
        return result;
    };

    const Case cases[] = {
        { 0, 90, pairs ({ { "feedbackPaletteVelocity", "90" } }) },
        { 1, 33, pairs ({ { "overallFeedbackIntensity", "33" } }) },
        { 2, 0, pairs ({ { "hapticIntensity", "0" }, { "hapticFeedbackEnabled", "0" } }) },
        { 2, 64, pairs ({ { "hapticIntensity", "64" }, { "hapticFeedbackEnabled", "1" } }) },
        { 3, 45, pairs ({ { "visualFeedbackIntensity", "45" }, { "visualFeedbackEnabled", "1" } }) },
        { 4, 80, pairs ({ { "visualFeedbackLengthMs", "80" } }) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE ("row " + juce::String (c.row) + " to " + juce::String (c.value));
        paletteSlider (*component, c.row).setValue (c.value, juce::sendNotificationSync);

        for (auto& key : c.expectedStore.getAllKeys())
        {
            SCOPED_TRACE (key);
            const auto stored = test::storedValue (key);
            EXPECT_EQ (stored == "true" ? "1" : stored == "false" ? "0" : stored, c.expectedStore[key]);
        }
    }

    const auto reply = test::exchangeHttp (port, "GET", "/api/feedback-state").json();
    EXPECT_EQ ((int) reply["globalColorIntensity"], 33);
    EXPECT_EQ ((int) reply["hapticIntensity"], 64);
}

TEST_F (MainComponentBridgeTest, APagesFeedbackSwitchesMoveTheWindowsSliders)
{
    test::storeValue ("hapticIntensity", "70");
    test::storeValue ("visualFeedbackIntensity", "45");
    test::storeValue ("visualFeedbackEnabled", "1");
    create();

    const auto& palette = Access::panel (*component).getPalette();
    ASSERT_EQ (palette.getHapticIntensity(), 70);
    ASSERT_EQ (palette.getVisualIntensity(), 45);

    struct Case
    {
        const char* setting;
        bool enabled;
        int haptic, visual; // what the window's sliders show afterwards
    };

    // Switched off, a slider shows 0; switched on again, the intensity it kept.
    const Case cases[] = {
        { "hapticFeedback", false, 0, 45 },
        { "visualFeedback", false, 0, 0 },
        { "hapticFeedback", true, 70, 0 },
        { "visualFeedback", true, 70, 45 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.setting) + (c.enabled ? " on" : " off"));
        const auto body = juce::String (R"({"setting":")") + c.setting + R"(","enabled":)" + (c.enabled ? "true" : "false") + "}";
        ASSERT_EQ (post ("/api/interface-settings", body).status, 200);
        EXPECT_TRUE (eventually ([&] { return palette.getHapticIntensity() == c.haptic && palette.getVisualIntensity() == c.visual; }))
            << "haptic " << palette.getHapticIntensity() << ", visual " << palette.getVisualIntensity();
    }
}

TEST_F (MainComponentBridgeTest, AFactoryResetKeepsDevicesAndModeAndShowsTheFactoryPalette)
{
    test::storeValue ("controlConnectionMode", "2");
    test::storeValue ("feedbackPaletteVelocity", "20");
    test::storeValue ("visualFeedbackLengthMs", "70");
    test::storeValue ("webMomentum", "0");
    create();

    auto control = settings::FactoryDefaults::getControl ("control-1", "Button 1");
    control.name = "Renamed";
    settings::WebControlSettings().storeControl (control);
    ASSERT_TRUE (test::isStored ("webControl.control-1"));

    Access::performFactoryReset (*component);

    for (auto* key : { "webControl.control-1", "webControlIdentifiers", "feedbackPaletteVelocity", "visualFeedbackLengthMs", "webMomentum" })
        EXPECT_FALSE (test::isStored (key)) << key;

    for (auto* key : { "midiInputDeviceIdentifier", "midiOutputDeviceIdentifier", "surfaceMidiInputDeviceIdentifier", "surfaceMidiOutputDeviceIdentifier" })
        EXPECT_TRUE (test::isStored (key)) << key;

    EXPECT_EQ (test::storedValue ("controlConnectionMode"), "2");
    EXPECT_TRUE (midi.isInputStarted ("arranger"));

    const auto& palette = Access::panel (*component).getPalette();
    EXPECT_EQ (palette.getPaletteVelocity(), settings::FactoryDefaults::get().feedbackPaletteVelocity);
    EXPECT_EQ (palette.getVisualFeedbackLength(), settings::FeedbackAppearanceSettings().getVisualFeedbackLengthMs());
}
