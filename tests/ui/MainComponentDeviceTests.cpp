// The main component's MIDI devices with device lists of the test's own: the 500 ms poll, the
// Refresh devices button, the four device boxes and the "MIDI connection" alert.

#include "support/BridgeTestClients.h"
#include "support/FakeArranger.h"
#include "support/FakeMidiPortBackend.h"
#include "support/MessageLoop.h"
#include "support/SettingsStoreForTests.h"
#include "ui/MainComponentTestAccess.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Access = MainComponentTestAccess;

namespace
{
// How long eventually keeps running the message loop for a condition, in the same units as
// twoPolls, before it gives up and returns false.
constexpr int patience = 5000;

// Two polls of the 500 ms timer and some slack: long enough for anything the poll would do.
constexpr int twoPolls = 1200;

// Builds a juce::Array from a braced list so a test case can write its devices inline; an empty
// list gives an empty array.
juce::Array<juce::MidiDeviceInfo> listOf (std::initializer_list<juce::MidiDeviceInfo> devices)
{
    juce::Array<juce::MidiDeviceInfo> list;

    for (const auto& device : devices)
        list.add (device);

    return list;
}

// The order counts: the companion boxes come before surfaceInput, which one test relies on when it
// compares which < surfaceInput to tell the two sides apart.
enum Box
{
    companionInput,
    companionOutput,
    surfaceInput,
    surfaceOutput
};

class MainComponentDeviceTest : public ::testing::Test
{
protected:
    // Clearing the store means no choice carries over between tests. Every test starts with two
    // devices, "arranger" and "surface", each listed as both an input and an output.
    void SetUp() override
    {
        test::clearSettingsStore();
        arranger.stopListening();
        midi.addDevice ("arranger");
        midi.addDevice ("surface");
    }

    // Drops the component before the fixture's other members are destroyed.
    void TearDown() override { component = nullptr; }

    // Must run after any values are stored, since the component reads its saved choices when it is
    // constructed.
    void create()
    {
        auto options = test::makeLoopbackBridgeOptions (arranger.getPort());
        // 600000 ms after a failure is far longer than any test runs, so the arranger side never
        // tries again during a test.
        options.arranger.timing.pauseAfterFailureMs = 600000;
        component = std::make_unique<MainComponent> (midi, std::move (options));
        // Routes the component's alerts into warnings, so tests can compare the exact text of each
        // one.
        Access::collectWarnings (*component, warnings);
    }

    // Stores "arranger" for both companion ports and "surface" for both surface ports.
    void storeAllFourDevices()
    {
        test::storeValue ("midiInputDeviceIdentifier", "arranger");
        test::storeValue ("midiOutputDeviceIdentifier", "arranger");
        test::storeValue ("surfaceMidiInputDeviceIdentifier", "surface");
        test::storeValue ("surfaceMidiOutputDeviceIdentifier", "surface");
    }

    juce::ComboBox& box (Box which)
    {
        auto* found = Access::deviceBox (*component, which);
        EXPECT_NE (found, nullptr);
        return *found;
    }

    /** The texts of a box's items, "None" first. */
    juce::StringArray itemsOf (Box which)
    {
        juce::StringArray items;

        // box() looks the box up again on each call, so the count always comes from the box as it
        // is now.
        for (int i = 0; i < box (which).getNumItems(); ++i)
            items.add (box (which).getItemText (i));

        return items;
    }

    /** As the user picks the item with that text. */
    void pick (Box which, const juce::String& itemText)
    {
        // If no item has the given text, nothing is selected and nothing happens.
        // sendNotificationSync makes the component react before pick returns, so a test can check
        // the result straight away without running the message loop.
        for (int i = 0; i < box (which).getNumItems(); ++i)
            if (box (which).getItemText (i) == itemText)
                box (which).setSelectedId (box (which).getItemId (i), juce::sendNotificationSync);
    }

    // Returns false if the condition still fails after patience has run out, so ASSERT_TRUE
    // (eventually (...)) stops a test that never reaches the state.
    static bool eventually (const std::function<bool()>& condition) { return test::runMessageLoopUntil (condition, patience); }

    test::FakeMidiPortBackend midi;
    test::FakeArranger arranger;
    std::unique_ptr<MainComponent> component;
    juce::StringArray warnings;
};
} // namespace

// Each identifier is written as its length, a colon, the identifier and a semicolon, in list
// order. The length prefix keeps lists distinct: one device "bc;1:d" gives "6:bc;1:d;", while two
// devices "bc" and "d" would give "2:bc;1:d;".
TEST (MainComponentDevices, AListSignatureCountsEachIdentifiersCharactersAndIgnoresNames)
{
    struct Case
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        juce::String signature;
    };

    const Case cases[] = {
        { {}, "" },
        { listOf ({ { "Any name", "abcde" } }), "5:abcde;" },
        { listOf ({ { "", "abcde" } }), "5:abcde;" },
        { listOf ({ { "One", "a" }, { "Two", "bc;1:d" } }), "1:a;6:bc;1:d;" },
        { listOf ({ { "Two", "bc" }, { "One", "a" } }), "2:bc;1:a;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signature);
        EXPECT_EQ (MainComponent::describeMidiDeviceList (c.devices), c.signature);
    }

    // Twelve characters, sixteen bytes.
    const juce::String twelve (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "abcdefgh"));
    // The prefix is 12 and not 16, so the length counts characters, not UTF-8 bytes.
    EXPECT_EQ (MainComponent::describeMidiDeviceList (listOf ({ { "x", twelve } })), "12:" + twelve + ";");
}

TEST_F (MainComponentDeviceTest, TheBoxesShowTheSystemsDevicesWithTheSavedOnesSelected)
{
    storeAllFourDevices();
    create();

    for (auto which : { companionInput, companionOutput, surfaceInput, surfaceOutput })
    {
        SCOPED_TRACE (which);
        // "None" comes first, then the backend's devices in the order they were added.
        EXPECT_EQ (itemsOf (which).joinIntoString (", "), "None, arranger, surface");
        EXPECT_EQ (box (which).getText(), which < surfaceInput ? "arranger" : "surface");
    }
}

TEST_F (MainComponentDeviceTest, ThePollFollowsDevicesThatComeAndGoAndReopensTheSavedOnes)
{
    storeAllFourDevices();
    create();
    // The input is already open at this point, so the reopen later is proven by a higher open
    // count rather than by the open state alone.
    const auto opensBefore = midi.getInputOpenCount ("arranger");

    // A device nobody chose appears: the boxes list it.
    midi.addDevice ("keyboard");
    ASSERT_TRUE (eventually ([&] { return itemsOf (surfaceOutput).contains ("keyboard"); }));
    // A new device is appended after the existing ones in every box, not only in the one waited
    // on.
    EXPECT_EQ (itemsOf (companionInput).joinIntoString (", "), "None, arranger, surface, keyboard");

    // The chosen arranger port is unplugged: it is closed, its choice kept.
    midi.removeInput ("arranger");
    midi.removeOutput ("arranger");
    ASSERT_TRUE (eventually ([&] { return ! midi.isInputOpen ("arranger") && ! itemsOf (companionInput).contains ("arranger"); }));
    EXPECT_FALSE (midi.isOutputOpen ("arranger"));
    // While its device is unlisted, the box shows "None", yet the stored identifier stays, so the
    // device can be picked up again when it returns.
    EXPECT_EQ (box (companionInput).getText(), "None");
    EXPECT_EQ (test::storedValue ("midiInputDeviceIdentifier"), "arranger");

    // It comes back: reopened and selected again, without a word.
    midi.addDevice ("arranger");
    // An input must be started, not just opened, to count as working again.
    ASSERT_TRUE (eventually ([&] { return midi.isInputStarted ("arranger") && midi.isOutputOpen ("arranger"); }));
    EXPECT_GT (midi.getInputOpenCount ("arranger"), opensBefore);
    EXPECT_EQ (box (companionInput).getText(), "arranger");
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (MainComponentDeviceTest, PollsWithUnchangedListsAndOpenPortsDoNothing)
{
    storeAllFourDevices();
    create();
    // One port from each side is enough to show that a poll reopened nothing.
    const auto opens = midi.getInputOpenCount ("arranger") + midi.getOutputOpenCount ("surface");

    test::runMessageLoopFor (twoPolls);
    EXPECT_EQ (midi.getInputOpenCount ("arranger") + midi.getOutputOpenCount ("surface"), opens);
}

TEST_F (MainComponentDeviceTest, ASavedDeviceMissingAtStartStaysChosenAndOpensOnceListed)
{
    // Only the companion output is stored; "synth" is not among the backend's devices when the
    // component is made.
    test::storeValue ("midiOutputDeviceIdentifier", "synth");
    create();
    EXPECT_FALSE (midi.isOutputOpen ("synth"));

    midi.addOutput ("synth");
    ASSERT_TRUE (eventually ([&] { return midi.isOutputOpen ("synth"); }));
    EXPECT_EQ (box (companionOutput).getText(), "synth");
    // Opening a saved device once it appears in the list raises no alert.
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (MainComponentDeviceTest, APortThatFailedToOpenIsTriedAgainWithoutAnyListChange)
{
    test::storeValue ("midiInputDeviceIdentifier", "arranger");
    // The first open fails when the component is constructed, and no alert is expected for it.
    midi.setOpenFails ("arranger", true);
    create();
    ASSERT_FALSE (midi.isInputOpen ("arranger"));

    midi.setOpenFails ("arranger", false);
    // The device list never changes here, so only the poll's own retry of a chosen but closed port
    // can start the input.
    EXPECT_TRUE (eventually ([&] { return midi.isInputStarted ("arranger"); }));
    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (MainComponentDeviceTest, PickingADeviceOpensAndStoresItAndNoneClosesAndClearsIt)
{
    create();

    struct Case
    {
        // Each case pairs a box with the device to pick, its settings key and a check of whether
        // that port is working.
        Box box;
        const char* item;
        const char* key;
        std::function<bool()> open;
    };

    const Case cases[] = {
        { companionInput, "arranger", "midiInputDeviceIdentifier", [&] { return midi.isInputStarted ("arranger"); } },
        { companionOutput, "arranger", "midiOutputDeviceIdentifier", [&] { return midi.isOutputOpen ("arranger"); } },
        { surfaceInput, "surface", "surfaceMidiInputDeviceIdentifier", [&] { return midi.isInputStarted ("surface"); } },
        { surfaceOutput, "surface", "surfaceMidiOutputDeviceIdentifier", [&] { return midi.isOutputOpen ("surface"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // The store was cleared in SetUp and each earlier case ended on "None", so the port must
        // start closed.
        ASSERT_FALSE (c.open());

        pick (c.box, c.item);
        EXPECT_TRUE (c.open());
        EXPECT_EQ (test::storedValue (c.key), c.item);

        pick (c.box, "None");
        EXPECT_FALSE (c.open());
        // Choosing "None" keeps the key in the store with an empty value rather than removing it.
        EXPECT_TRUE (test::isStored (c.key));
        EXPECT_EQ (test::storedValue (c.key), "");
    }

    EXPECT_TRUE (warnings.isEmpty());
}

TEST_F (MainComponentDeviceTest, ADeviceThatDoesNotOpenIsToldAndTheStoredChoiceStays)
{
    storeAllFourDevices();
    midi.addDevice ("busy");
    midi.setOpenFails ("busy", true);
    create();

    pick (companionOutput, "busy");
    // A failed pick shows one alert, leaves the stored choice as it was, and puts the box back on
    // the device that was already open.
    ASSERT_EQ (warnings.joinIntoString ("|"), "MIDI connection: Could not open the selected MIDI output device.");
    EXPECT_EQ (test::storedValue ("midiOutputDeviceIdentifier"), "arranger");
    EXPECT_TRUE (midi.isOutputOpen ("arranger")) << "the open port keeps working";
    EXPECT_EQ (box (companionOutput).getText(), "arranger");

    pick (surfaceInput, "busy");
    // This is the second alert, for the surface input.
    EXPECT_EQ (warnings[1], "MIDI connection: Could not open the selected MIDI input device.");
    EXPECT_EQ (test::storedValue ("surfaceMidiInputDeviceIdentifier"), "surface");
}

// Refresh is the user's way to mend a port that went dead while its device stayed listed: it
// opens every chosen port again (the surface's input only while the surface holds nothing, which
// its own tests show), closes those whose device went, and tells of a failure, the companion
// side's first. The poll then retries quietly.
TEST_F (MainComponentDeviceTest, RefreshDevicesOpensEveryChosenPortAgainAndTellsOnlyOfAFailureCompanionFirst)
{
    storeAllFourDevices();
    create();
    const auto opens = [&] { return midi.getInputOpenCount ("arranger") + midi.getOutputOpenCount ("arranger")
                                  + midi.getInputOpenCount ("surface") + midi.getOutputOpenCount ("surface"); };
    const auto opensBefore = opens();

    Access::pressRefreshDevices (*component);
    // All four ports were already open, yet each is opened once more, for four extra opens in
    // total.
    EXPECT_EQ (opens(), opensBefore + 4);
    EXPECT_TRUE (midi.isInputStarted ("arranger") && midi.isInputStarted ("surface"));
    EXPECT_TRUE (midi.isOutputOpen ("arranger") && midi.isOutputOpen ("surface"));
    EXPECT_TRUE (warnings.isEmpty());

    // The surface, working until now, no longer opens: its ports stay closed but chosen, and the
    // user is told.
    midi.setOpenFails ("surface", true);
    Access::pressRefreshDevices (*component);
    // Both surface ports fail, but only one alert is shown, and it names the input.
    EXPECT_EQ (warnings.joinIntoString ("|"), "MIDI connection: Could not open the selected MIDI input device.");
    EXPECT_FALSE (midi.isInputOpen ("surface") || midi.isOutputOpen ("surface"));
    EXPECT_EQ (box (surfaceInput).getText(), "surface") << "still chosen";
    midi.setOpenFails ("surface", false);
    ASSERT_TRUE (eventually ([&] { return midi.isInputStarted ("surface") && midi.isOutputOpen ("surface"); }));
    // Once opens work again, the poll restores both surface ports without a second alert.
    EXPECT_EQ (warnings.size(), 1) << "the poll's retry is quiet";
    warnings.clear();

    // Both saved devices go away, and come back refusing to open.
    for (auto* device : { "arranger", "surface" })
    {
        midi.removeInput (device);
        midi.removeOutput (device);
    }

    Access::pressRefreshDevices (*component);
    ASSERT_FALSE (midi.isInputOpen ("arranger") || midi.isInputOpen ("surface"));
    // The chosen devices are no longer listed, so their ports are closed without an alert.
    EXPECT_TRUE (warnings.isEmpty()) << "a device that is not there is no failure";

    for (auto* device : { "arranger", "surface" })
    {
        midi.setOpenFails (device, true);
        midi.addDevice (device);
    }

    Access::pressRefreshDevices (*component);
    // Both sides fail to open, yet only one alert is shown.
    EXPECT_EQ (warnings.joinIntoString ("|"), "MIDI connection: Could not open the selected MIDI input device.");

    // The poll retries quietly.
    test::runMessageLoopFor (twoPolls);
    // Two polls retry the failing ports without adding an alert.
    EXPECT_EQ (warnings.size(), 1);

    midi.setOpenFails ("arranger", false);
    Access::pressRefreshDevices (*component);
    // With the arranger opening again, the one alert now comes from the surface side.
    EXPECT_EQ (warnings[1], "MIDI connection: Could not open the selected MIDI input device.") << "now the surface side's";
    EXPECT_TRUE (midi.isInputStarted ("arranger") && midi.isOutputOpen ("arranger"));
}
