// The program built with virtual MIDI ports, driven through its window: devices that come and
// go, choices in the four device boxes, the "MIDI connection" alert, the connection mode and
// status that follow the pages and a hosting app's USB reports, and the surface's held keys and
// pedal, ended at the arranger when its route stops and only then.

#include "midi/VirtualMidiPortBackend.h"
#include "support/BridgeTestClients.h"
#include "support/DesktopWindows.h"
#include "support/ScreenCapture.h"
#include "support/VirtualMidiWindowTest.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

using namespace corvanta::test;
using corvanta::midi::VirtualMidiPortBackend;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

/** The box's text area, away from the outline that marks the focused box. */
juce::Rectangle<float> textAreaOf (juce::Rectangle<float> box)
{
    return box.reduced (6.0f).withWidth (box.getWidth() / 2.0f);
}

const juce::Rectangle<float> statusLabel { 442, 333, 154, 32 };

// Text drawn again the same way gives the same pixels; other text differs in many of them.
bool looksTheSame (const juce::Image& first, const juce::Image& second)
{
    return ScreenCapture::countDifferentPixels (first, second, 8) == 0;
}

bool looksDifferent (const juce::Image& first, const juce::Image& second)
{
    return ScreenCapture::countDifferentPixels (first, second, 8) > 20;
}

std::string noteCommand (const std::string& eventId, int note)
{
    return R"({"action":"note","eventId":")" + eventId + R"(","controlId":"control-1","channel":1,"noteNumber":)" + std::to_string (note)
         + R"(,"pressed":true})";
}

/** Whether the reply arrives, past the pushes that the program sends every page meanwhile. */
bool receivesReply (TestWebSocketPage& page, const std::string& reply)
{
    for (auto message = page.receiveText (patience); message.has_value(); message = page.receiveText (patience))
        if (*message == reply)
            return true;

    return false;
}

class MidiDevicesEndToEnd : public VirtualMidiWindowTest
{
protected:
    bool start()
    {
        return program->start() && window->waitUntilShown()
            && waitFor ([] { return exchangeHttp (pageServerPort, "GET", "/api/connection-state").status == 200; });
    }

    /** The arranger's feedback comes from the companion device unless another is named. */
    void storeDevices (const juce::String& companion, const juce::String& surface, const juce::String& mode = "1",
                       const juce::String& feedbackInput = {})
    {
        juce::StringPairArray values;
        values.set ("midiInputDeviceIdentifier", feedbackInput.isNotEmpty() ? feedbackInput : companion);
        values.set ("midiOutputDeviceIdentifier", companion);
        values.set ("surfaceMidiInputDeviceIdentifier", surface);
        values.set ("surfaceMidiOutputDeviceIdentifier", surface);
        values.set ("controlConnectionMode", mode);
        ASSERT_TRUE (program->writeSettings (values));
    }

    juce::String stored (const juce::String& key) const { return program->readSettings()[key]; }

    bool alertIsShown() const { return DesktopWindows::waitFor ("MIDI connection", true, 1, patience).size() == 1; }

    /** Whether a page's note reaches the device's output log; while the port is still being
        opened the note is refused, so it is pressed again, each time as a new event. */
    bool notePasses (TestWebSocketPage& page, const juce::String& device, const std::string& eventId, int note)
    {
        const auto expected = "90 " + juce::String::toHexString (note).toUpperCase().paddedLeft ('0', 2) + " 7F";

        for (int attempt = 0; attempt < 25; ++attempt)
            if (! page.sendText (noteCommand (eventId + "-" + std::to_string (attempt), note))
                || waitFor ([&] { return devices->outputLog (device).contains (expected); }, 400))
                return devices->outputLog (device).contains (expected);

        return false;
    }

    /** The arranger's log, one message a line. */
    juce::StringArray arrangerLines() const
    {
        return juce::StringArray::fromLines (devices->outputLog ("arranger").trimEnd());
    }

    /** Starts in USB mode and holds the surface's messages down until the arranger has them. */
    bool startHoldingOnTheSurface (const std::vector<std::string>& held)
    {
        devices->add ("arranger");
        devices->add ("surface");
        storeDevices ("arranger", "surface", "2");

        if (! start())
            return false;

        for (const auto& line : held)
            if (! devices->writeToInput ("surface", line + "\n")
                || ! waitFor ([&] { return arrangerLines().contains (juce::String (line)); }, patience))
                return false;

        return true;
    }
};

struct BoxAndKey
{
    juce::Rectangle<float> box;
    const char* key;
};

const BoxAndKey fourBoxes[] = {
    { ProgramWindow::companionInputBox, "midiInputDeviceIdentifier" },
    { ProgramWindow::companionOutputBox, "midiOutputDeviceIdentifier" },
    { ProgramWindow::surfaceInputBox, "surfaceMidiInputDeviceIdentifier" },
    { ProgramWindow::surfaceOutputBox, "surfaceMidiOutputDeviceIdentifier" },
};
} // namespace

TEST_F (MidiDevicesEndToEnd, DevicesThatComeAndGoChangeTheFourBoxesAndASavedOneIsReopened)
{
    ASSERT_TRUE (start());

    std::vector<juce::Image> showingNone;

    for (const auto& entry : fourBoxes)
        showingNone.push_back (window->capturePanel (textAreaOf (entry.box)));

    // The poll, every 500 ms, lists the new device in all four boxes at once, and closes a
    // list that is open meanwhile: its items are no longer the box's.
    const auto firstBox = window->panelPointOnScreen (fourBoxes[0].box.getCentre());
    ASSERT_TRUE (DesktopWindows::click (firstBox.x, firstBox.y));
    ASSERT_EQ (DesktopWindows::waitFor ("menu", true, 1, patience).size(), 1);
    devices->add ("alpha");
    ASSERT_TRUE (DesktopWindows::waitFor ("menu", true, 0, patience).isEmpty());

    for (const auto& entry : fourBoxes)
    {
        SCOPED_TRACE (entry.key);
        ASSERT_TRUE (window->pickInBox (entry.box, 1)) << "the box lists alpha below None";
        EXPECT_TRUE (waitFor ([&] { return stored (entry.key) == "alpha"; }));
    }

    window->keepScreenshot ("devices-alpha-chosen");

    for (size_t i = 0; i < std::size (fourBoxes); ++i)
        EXPECT_TRUE (looksDifferent (window->capturePanel (textAreaOf (fourBoxes[i].box)), showingNone[i])) << i;

    TestWebSocketPage page (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    ASSERT_TRUE (notePasses (page, "alpha", "first", 60));

    // Unplugged: every box shows None again at the next poll, and the choices stay stored.
    devices->remove ("alpha");

    for (size_t i = 0; i < std::size (fourBoxes); ++i)
    {
        SCOPED_TRACE (fourBoxes[i].key);
        EXPECT_TRUE (waitFor ([&] { return looksTheSame (window->capturePanel (textAreaOf (fourBoxes[i].box)), showingNone[i]); }, patience));
        EXPECT_EQ (stored (fourBoxes[i].key), "alpha");
    }

    window->keepScreenshot ("devices-alpha-gone");

    // Plugged in again: reopened without anyone choosing it.
    devices->add ("alpha");
    EXPECT_TRUE (notePasses (page, "alpha", "second", 61));
    EXPECT_TRUE (DesktopWindows::find ("MIDI connection", true).isEmpty());
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (MidiDevicesEndToEnd, AnOpenListClosesWhenTheDevicesChangeSoAStalePickChangesNothing)
{
    devices->add ("alpha");
    devices->add ("beta");
    devices->add ("gamma");
    storeDevices ("alpha", "");
    ASSERT_TRUE (start());

    // The list opens at alpha; gamma, two below, is pointed at but not yet chosen.
    const auto box = window->panelPointOnScreen (ProgramWindow::companionInputBox.getCentre());
    ASSERT_TRUE (DesktopWindows::click (box.x, box.y));
    ASSERT_EQ (DesktopWindows::waitFor ("menu", true, 1, patience).size(), 1);
    DesktopWindows::run ({ "xdotool", "key", "--delay", "50", "Down", "Down" });

    // Once gamma is gone its place in the old list names no device, so the list closes.
    devices->remove ("gamma");
    EXPECT_TRUE (DesktopWindows::waitFor ("menu", true, 0, patience).isEmpty());

    // The Return reaches the box, which has the keyboard again, and opens its list anew: once
    // that list shows, the Return has been handled, and it chose nothing.
    DesktopWindows::run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (waitFor ([&] { return DesktopWindows::find ("menu", true).size() == 1 || stored ("midiInputDeviceIdentifier") != "alpha"; },
                          patience));
    EXPECT_EQ (stored ("midiInputDeviceIdentifier"), "alpha");

    DesktopWindows::run ({ "xdotool", "key", "Escape" });
    EXPECT_TRUE (DesktopWindows::waitFor ("menu", true, 0, patience).isEmpty());
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (MidiDevicesEndToEnd, AnOpenListStaysWhileTheDevicesStayTheSame)
{
    // A saved output that never opens is tried again at every poll, and the boxes are filled
    // again each time; the list the user opened meanwhile still names the same devices.
    devices->add ("arranger");
    devices->add ("busy");
    ASSERT_TRUE (devices->file ("busy.out.log").createDirectory()); // nothing can be written there
    storeDevices ("busy", "");
    ASSERT_TRUE (start());

    const auto box = window->panelPointOnScreen (ProgramWindow::companionOutputBox.getCentre());
    ASSERT_TRUE (DesktopWindows::click (box.x, box.y));
    ASSERT_EQ (DesktopWindows::waitFor ("menu", true, 1, patience).size(), 1);

    // Three polls and their refills go by while the list is open.
    EXPECT_EQ (DesktopWindows::waitFor ("menu", true, 0, 1500).size(), 1);

    DesktopWindows::run ({ "xdotool", "key", "--delay", "50", "Up", "Return" });
    EXPECT_TRUE (waitFor ([&] { return stored ("midiOutputDeviceIdentifier") == "arranger"; }));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (MidiDevicesEndToEnd, ADeviceThatCannotBeOpenedIsToldAndTheStoredChoiceStays)
{
    devices->add ("arranger");
    devices->add ("busy");
    ASSERT_TRUE (devices->file ("busy.out.log").createDirectory()); // nothing can be written there
    storeDevices ("arranger", "");
    ASSERT_TRUE (start());

    // The box shows arranger; busy is the next one.
    ASSERT_TRUE (window->pickInBox (ProgramWindow::companionOutputBox, 1));
    ASSERT_TRUE (alertIsShown());
    window->keepScreenshot ("devices-midi-connection-alert");

    EXPECT_EQ (stored ("midiOutputDeviceIdentifier"), "arranger");

    TestWebSocketPage page (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    EXPECT_TRUE (notePasses (page, "arranger", "still-open", 62)) << "the open port keeps working";
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (MidiDevicesEndToEnd, RefreshDevicesTellsOfASavedDeviceThatCannotBeOpened)
{
    devices->add ("busy");
    ASSERT_TRUE (devices->file ("busy.out.log").createDirectory());
    storeDevices ("busy", "");
    ASSERT_TRUE (start());

    // The start and the poll try it quietly.
    EXPECT_TRUE (DesktopWindows::waitFor ("MIDI connection", true, 1, 1500).isEmpty());

    ASSERT_TRUE (window->clickPanel (ProgramWindow::refreshDevicesButton));
    EXPECT_TRUE (alertIsShown());
    EXPECT_EQ (stored ("midiOutputDeviceIdentifier"), "busy");
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (MidiDevicesEndToEnd, TheStatusAndTheRouteFollowThePagesTheModeAndAHostingAppsLink)
{
    devices->add ("arranger");
    devices->add ("surface");
    storeDevices ("arranger", "surface");
    ASSERT_TRUE (start());

    const auto statusNow = [this] { return window->capturePanel (statusLabel); };
    const auto shows = [&] (const juce::Image& expected) { return waitFor ([&] { return looksTheSame (statusNow(), expected); }, patience); };
    const auto changesFrom = [&] (const juce::Image& before) { return waitFor ([&] { return looksDifferent (statusNow(), before); }, patience); };
    const auto post = [] (const juce::String& path, const juce::String& body) { return exchangeHttp (pageServerPort, "POST", path, body).body; };

    const auto notConnected = statusNow();
    window->keepScreenshot ("status-not-connected");

    auto hosted = std::make_unique<TestWebSocketPage> (pageServerPort);
    ASSERT_TRUE (hosted->isOpen());
    ASSERT_TRUE (changesFrom (notConnected));
    const auto wifi = statusNow();
    window->keepScreenshot ("status-wifi");

    ASSERT_TRUE (hosted->sendText (R"({"action":"native-session"})"));
    EXPECT_TRUE (receivesReply (*hosted, R"({"ok":true,"nativeSession":true})"));

    // In Wi-Fi mode a hosting app's link changes nothing that a user sees.
    EXPECT_EQ (post ("/api/native-usb-midi-state", R"({"connected":true})"), R"({"ok":true,"activeConnection":"wifi"})");
    ASSERT_TRUE (devices->writeToInput ("surface", "B0 41 01\n"));
    ASSERT_TRUE (notePasses (*hosted, "arranger", "wifi-note", 63));
    EXPECT_FALSE (devices->outputLog ("arranger").contains ("B0 41 01"));
    EXPECT_TRUE (shows (wifi));

    // USB chosen from the page: the surface and the arranger talk directly, pages wait.
    EXPECT_EQ (post ("/api/connection-mode", R"({"mode":"usb"})"), R"({"ok":true,"activeConnection":"usb"})");
    ASSERT_TRUE (changesFrom (wifi));
    const auto usb = statusNow();
    window->keepScreenshot ("status-usb");
    ASSERT_TRUE (devices->writeToInput ("surface", "B0 41 02\n"));
    EXPECT_TRUE (waitFor ([&] { return devices->outputLog ("arranger").contains ("B0 41 02"); }, patience));

    // The app's link goes down: the pass-through stops at once and the pages are in charge again.
    EXPECT_EQ (post ("/api/native-usb-midi-state", R"({"connected":false})"), R"({"ok":true,"activeConnection":"wifi"})");
    EXPECT_TRUE (shows (wifi));
    ASSERT_TRUE (notePasses (*hosted, "arranger", "link-down-note", 64));
    ASSERT_TRUE (devices->writeToInput ("surface", "B0 41 03\n"));
    ASSERT_TRUE (notePasses (*hosted, "arranger", "after-surface-note", 65));
    EXPECT_FALSE (devices->outputLog ("arranger").contains ("B0 41 03"));

    // And up again: the surface is reopened and routed.
    EXPECT_EQ (post ("/api/native-usb-midi-state", R"({"connected":true})"), R"({"ok":true,"activeConnection":"usb"})");
    EXPECT_TRUE (shows (usb));
    ASSERT_TRUE (devices->writeToInput ("surface", "B0 41 04\n"));
    EXPECT_TRUE (waitFor ([&] { return devices->outputLog ("arranger").contains ("B0 41 04"); }, patience));

    // The last page goes: the app's link goes with it, and nobody is connected.
    hosted = nullptr;
    EXPECT_TRUE (shows (notConnected));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (MidiDevicesEndToEnd, ASurfaceKeyHeldAsAPageChoosesWifiEndsAtTheArranger)
{
    ASSERT_TRUE (startHoldingOnTheSurface ({ "90 27 7F" }));

    EXPECT_EQ (exchangeHttp (pageServerPort, "POST", "/api/connection-mode", R"({"mode":"wifi"})").body, R"({"ok":true,"activeConnection":"wifi"})");
    EXPECT_TRUE (waitFor ([&] { return arrangerLines().contains ("80 27 00"); }, patience));

    // The surface's own let-go no longer passes, and a page now plays.
    ASSERT_TRUE (devices->writeToInput ("surface", "80 27 40\n"));
    TestWebSocketPage page (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    ASSERT_TRUE (notePasses (page, "arranger", "after-the-surface", 64));
    EXPECT_EQ (arrangerLines().joinIntoString (" | "), juce::String ("90 27 7F | 80 27 00 | 90 40 7F"));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (MidiDevicesEndToEnd, ASurfaceUnpluggedWithAKeyAndThePedalDownLeavesNothingHeldAndPlaysAsBeforeWhenBack)
{
    ASSERT_TRUE (startHoldingOnTheSurface ({ "90 27 7F", "B0 40 7F" }));

    devices->remove ("surface");
    EXPECT_TRUE (waitFor ([&] { return arrangerLines().contains ("80 27 00") && arrangerLines().contains ("B0 40 00"); }, patience));
    window->keepScreenshot ("surface-unplugged-while-held");

    // Back again: until the route is in force the surface's notes are dropped, so a new key is
    // pressed until one arrives.
    devices->add ("surface");
    const auto play = [&] (const juce::String& line) { return devices->writeToInput ("surface", (line + "\n").toStdString()); };
    const auto keyLine = [] (int status, int note, int velocity) { return VirtualMidiPortBackend::toHexLine (juce::MidiMessage (status, note, velocity)); };

    const auto passes = [&] (int key)
    {
        return play (keyLine (0x90, key, 0x64)) && waitFor ([&] { return arrangerLines().contains (keyLine (0x90, key, 0x64)); }, 400);
    };

    auto key = 0x30;

    while (key < 0x48 && ! passes (key))
        ++key;

    ASSERT_LT (key, 0x48) << "the surface never passed again";
    ASSERT_TRUE (play ("80 27 40") && play ("B0 40 00") && play (keyLine (0x80, key, 0x40)));
    ASSERT_TRUE (waitFor ([&] { return arrangerLines().contains (keyLine (0x80, key, 0x40)); }, patience));

    // The key and the pedal were ended once, by the program; afterwards the surface's own
    // messages came through unchanged and in order, none of them doubled.
    const auto lines = arrangerLines();
    const auto backAt = lines.indexOf (keyLine (0x90, key, 0x64));
    EXPECT_EQ (juce::StringArray (lines.begin(), backAt).joinIntoString (" | "), juce::String ("90 27 7F | B0 40 7F | 80 27 00 | B0 40 00"));
    EXPECT_EQ (juce::StringArray (lines.begin() + backAt, lines.size() - backAt),
               juce::StringArray (keyLine (0x90, key, 0x64), "80 27 40", "B0 40 00", keyLine (0x80, key, 0x40)));
    EXPECT_EQ (program->terminate(), 0);
}

// Another device coming and going leaves the chosen ports open; that is no end of the surface's
// route, so the player's key and pedal sound on until the player lets them go.
TEST_F (MidiDevicesEndToEnd, AnotherDeviceComingAndGoingInUsbModeCutsNothingTheSurfaceHolds)
{
    devices->add ("arranger");
    devices->add ("surface");

    // The arranger's feedback input is a device that is not there yet: its box shows when the
    // poll has dealt with its coming and going.
    storeDevices ("arranger", "surface", "2", "keyboard");
    ASSERT_TRUE (start());
    const auto boxWithoutKeyboard = window->capturePanel (textAreaOf (ProgramWindow::companionInputBox));

    const auto play = [&] (const std::string& line) { return devices->writeToInput ("surface", line + "\n"); };

    for (const auto* held : { "90 27 7F", "B0 40 7F" })
        ASSERT_TRUE (play (held) && waitFor ([&] { return arrangerLines().contains (held); }, patience));

    devices->add ("keyboard");
    EXPECT_TRUE (waitFor ([&] { return looksDifferent (window->capturePanel (textAreaOf (ProgramWindow::companionInputBox)), boxWithoutKeyboard); }, patience));
    devices->remove ("keyboard");
    EXPECT_TRUE (waitFor ([&] { return looksTheSame (window->capturePanel (textAreaOf (ProgramWindow::companionInputBox)), boxWithoutKeyboard); }, patience));

    ASSERT_TRUE (play ("80 27 40") && play ("B0 40 00"));
    EXPECT_TRUE (waitFor ([&] { return arrangerLines().size() >= 4; }, patience));
    EXPECT_EQ (arrangerLines().joinIntoString (" | "), juce::String ("90 27 7F | B0 40 7F | 80 27 40 | B0 40 00"));
    EXPECT_EQ (program->terminate(), 0);
}

// A device that goes away and comes back between two polls can leave the program's port dead
// while the lists look the same: here the arranger's log moved away, where the old port still
// writes. Refresh devices opens the port again, and a surface key held across it ends at the
// arranger once, when the player lets it go.
TEST_F (MidiDevicesEndToEnd, RefreshDevicesBringsBackADeadArrangerPortAndASurfaceKeyHeldAcrossItEndsWhenLetGo)
{
    ASSERT_TRUE (startHoldingOnTheSurface ({ "90 27 7F" }));
    const auto deadLog = devices->file ("arranger.dead.log");
    ASSERT_TRUE (devices->file ("arranger.out.log").moveFileTo (deadLog));

    ASSERT_TRUE (devices->writeToInput ("surface", "B0 41 01\n"));
    ASSERT_TRUE (waitFor ([&] { return deadLog.loadFileAsString().contains ("B0 41 01"); }, patience));

    // The alert says the surface's input was left open for the key it holds; it comes once
    // Refresh is done.
    ASSERT_TRUE (window->clickPanel (ProgramWindow::refreshDevicesButton));
    ASSERT_TRUE (alertIsShown());
    window->keepScreenshot ("refresh-with-a-surface-key-held");

    ASSERT_TRUE (devices->writeToInput ("surface", "B0 41 02\n") && devices->writeToInput ("surface", "80 27 40\n"));
    EXPECT_TRUE (waitFor ([&] { return arrangerLines().contains ("80 27 40"); }, patience));
    EXPECT_EQ (arrangerLines().joinIntoString (" | "), juce::String ("B0 41 02 | 80 27 40"));
    EXPECT_EQ (deadLog.loadFileAsString().trimEnd(), "90 27 7F\nB0 41 01");
    EXPECT_EQ (program->terminate(), 0);
}
