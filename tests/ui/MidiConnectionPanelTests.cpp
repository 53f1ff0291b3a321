/*
 * Checks the connection panel on its own: child placement at 1000 x 660, filling device boxes from
 * port lists and a stored identifier, what a selection reports, how the address label and QR code
 * follow the given text, the status wording, and the button callbacks. Children are reached by
 * index through the Child enum. That enum must match the order in which the panel adds its
 * children.
 */
#include "ui/MidiConnectionPanel.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using corvanta::ui::MidiConnectionPanel;

namespace
{
/** The panel's children in the order they are added: later ones lie above earlier ones. */
enum Child
{
    // Each value is a child index, and childCount is their total, checked against
    // getNumChildComponents.
    titleInitial, titleRest,
    companionInputCaption, companionOutputCaption, surfaceInputCaption, surfaceOutputCaption,
    companionInputBox, companionOutputBox, surfaceInputBox, surfaceOutputBox,
    refreshDevicesButton, resetButton, restoreDefaultsButton, saveSettingsButton, loadSettingsButton, userManualButton, aboutButton,
    qrCaption, addressLabel, statusLabel, palette, qrCode,
    childCount
};

juce::ComboBox& box (MidiConnectionPanel& panel, Child child)
{
    // Casts and dereferences the child without a check, so only box indices may be passed.
    return *dynamic_cast<juce::ComboBox*> (panel.getChildComponent (child));
}

juce::Array<juce::MidiDeviceInfo> devices (std::initializer_list<std::pair<const char*, const char*>> namesAndIdentifiers)
{
    juce::Array<juce::MidiDeviceInfo> list;

    // Each pair becomes a device info with that name and identifier, kept in the given order.
    for (auto& [name, identifier] : namesAndIdentifiers)
        list.add ({ name, identifier });

    return list;
}
} // namespace

TEST (MidiConnectionPanel, EveryChildLiesAtItsPlaceAt1000By660)
{
    MidiConnectionPanel panel;
    panel.setSize (1000, 660);
    // Checking the count first keeps the index lookups below in range.
    ASSERT_EQ (panel.getNumChildComponents(), (int) childCount);

    struct Case
    {
        Child child;
        juce::Rectangle<int> bounds;
        const char* text;
    };

    const Case cases[] = {
        { titleInitial, { 24, 24, 39, 54 }, "C" },
        { titleRest, { 51, 24, 203, 54 }, "orvanta" },
        { resetButton, { 266, 34, 104, 34 }, "Reset" },
        { userManualButton, { 746, 34, 109, 34 }, "User Manual" },
        { aboutButton, { 867, 34, 109, 34 }, "About" },
        { companionInputCaption, { 24, 121, 464, 22 }, "MIDI Input (Feedback from Tomber)" },
        { companionInputBox, { 24, 143, 464, 32 }, nullptr },
        { companionOutputCaption, { 24, 187, 464, 22 }, "MIDI Output (Controls to Tomber)" },
        { companionOutputBox, { 24, 209, 464, 32 }, nullptr },
        { surfaceInputCaption, { 512, 121, 464, 22 }, "MIDI Input from Surface (Controls)" },
        { surfaceInputBox, { 512, 143, 464, 32 }, nullptr },
        { surfaceOutputCaption, { 512, 187, 464, 22 }, "MIDI Output to Surface (Feedback)" },
        { surfaceOutputBox, { 512, 209, 464, 32 }, nullptr },
        { qrCode, { 41, 281, 136, 136 }, nullptr },
        { qrCaption, { 214, 276, 310, 28 }, "Scan QR code or enter manually:" },
        { addressLabel, { 214, 308, 220, 114 }, nullptr },
        { statusLabel, { 442, 333, 154, 32 }, nullptr },
        { refreshDevicesButton, { 624, 298, 170, 34 }, "Refresh devices" },
        { restoreDefaultsButton, { 806, 298, 170, 34 }, "Restore Defaults" },
        { saveSettingsButton, { 624, 342, 170, 34 }, "Save Settings" },
        { loadSettingsButton, { 806, 342, 170, 34 }, "Load Settings" },
        { palette, { 24, 464, 952, 146 }, nullptr },
    };

    for (auto& c : cases)
    {
        auto* child = panel.getChildComponent (c.child);
        SCOPED_TRACE (juce::String ((int) c.child) + " " + (c.text != nullptr ? c.text : ""));
        EXPECT_EQ (child->getBounds(), c.bounds);
        EXPECT_TRUE (child->isVisible());

        if (c.text == nullptr)
            continue;

        if (auto* label = dynamic_cast<juce::Label*> (child))
            EXPECT_EQ (label->getText(), c.text);
        else if (auto* button = dynamic_cast<juce::Button*> (child))
            EXPECT_EQ (button->getButtonText(), c.text);
        else
            ADD_FAILURE() << "neither a label nor a button";
    }

    // Besides its text, the title's second part must carry this component ID.
    EXPECT_EQ (panel.getChildComponent (titleRest)->getComponentID(), "application-title");
}

TEST (MidiConnectionPanel, FillingADeviceBoxKeepsEveryIdentifierAndNeverReports)
{
    struct Case
    {
        const char* label;
        juce::Array<juce::MidiDeviceInfo> devices;
        juce::String stored;
        std::vector<int> itemIds;
        juce::StringArray itemTexts;
        int selectedId; // 0: nothing selectable is selected
        juce::String reportedForSelection;
    };

    // Item ID 1 is always "None". The device at list position i gets ID i + 2, and a nameless
    // device is left out of the box but keeps its ID. So in the third case Pads, at position 2,
    // has ID 4. The selection is the stored device's ID, or 1 when it is not listed. It is 0 when
    // the stored device is nameless and has no item. With duplicate identifiers the later entry,
    // ID 3, is selected.
    const Case cases[] = {
        { "no devices", {}, "gone", { 1 }, { "None" }, 1, {} },
        { "stored device listed", devices ({ { "Keys", "k" }, { "Pads", "p" } }), "p", { 1, 2, 3 }, { "None", "Keys", "Pads" }, 3, "p" },
        { "stored device unplugged", devices ({ { "Keys", "k" } }), "p", { 1, 2 }, { "None", "Keys" }, 1, {} },
        { "a nameless device keeps its place", devices ({ { "Keys", "k" }, { "", "blank" }, { "Pads", "p" } }), "p", { 1, 2, 4 }, { "None", "Keys", "Pads" }, 4, "p" },
        { "the nameless device stored", devices ({ { "Keys", "k" }, { "", "blank" }, { "Pads", "p" } }), "blank", { 1, 2, 4 }, { "None", "Keys", "Pads" }, 0, {} },
        { "duplicate identifiers: the later wins", devices ({ { "Port A", "same" }, { "Port B", "same" } }), "same", { 1, 2, 3 }, { "None", "Port A", "Port B" }, 3, "same" },
        { "identifiers are case-sensitive", devices ({ { "Keys", "Keys-1" } }), "keys-1", { 1, 2 }, { "None", "Keys" }, 1, {} },
    };

    MidiConnectionPanel panel;
    int reports = 0;
    // Counts every report. Filling must fire none, which is checked after a short message-loop run
    // so that any asynchronous notification would have arrived.
    panel.onCompanionInputSelected = [&reports] (const juce::String&) { ++reports; };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        panel.setCompanionInputDevices (c.devices, c.stored);
        auto& deviceBox = box (panel, companionInputBox);

        ASSERT_EQ (deviceBox.getNumItems(), (int) c.itemIds.size());

        for (int i = 0; i < deviceBox.getNumItems(); ++i)
        {
            EXPECT_EQ (deviceBox.getItemId (i), c.itemIds[(size_t) i]);
            EXPECT_EQ (deviceBox.getItemText (i), c.itemTexts[i]);
        }

        EXPECT_EQ (deviceBox.getSelectedId(), c.selectedId);

        std::vector<juce::String> identifiers;
        // Refilling into a local list shows that the identifiers keep one entry per device,
        // nameless ones included. Mapping the selection back gives an empty identifier for "None"
        // or no selection.
        MidiConnectionPanel::fillDeviceCombo (deviceBox, identifiers, c.devices, c.stored);
        EXPECT_EQ (identifiers.size(), (size_t) c.devices.size());
        EXPECT_EQ (MidiConnectionPanel::identifierForSelection (deviceBox, identifiers), c.reportedForSelection);
    }

    corvanta::test::runMessageLoopFor (20);
    EXPECT_EQ (reports, 0);
}

TEST (MidiConnectionPanel, PickingADeviceReportsItsIdentifier)
{
    MidiConnectionPanel panel;
    juce::StringArray reported;
    panel.onSurfaceOutputSelected = [&reported] (const juce::String& identifier) { reported.add (identifier); };
    panel.setSurfaceOutputDevices (devices ({ { "Keys", "k" }, { "", "blank" }, { "Pads", "p" } }), {});

    auto& deviceBox = box (panel, surfaceOutputBox);
    // ID 4 is Pads, because the nameless device holds ID 3 without an item. ID 1 is "None", which
    // reports an empty identifier. Synchronous notification runs the callback before setSelectedId
    // returns.
    deviceBox.setSelectedId (4, juce::sendNotificationSync);
    deviceBox.setSelectedId (1, juce::sendNotificationSync);

    EXPECT_EQ (reported, juce::StringArray ({ "p", "" }));
}

TEST (MidiConnectionPanel, ShowsAnAddressWithoutItsSchemeAndAnyOtherTextAsItIs)
{
    struct Case
    {
        juce::String text;
        juce::String label;
        bool hasCode;
    };

    // Only a lowercase http or https scheme is stripped; the host and port then follow the fixed
    // local-name line and "or". Any other text, including an uppercase scheme, is shown after
    // "Control page: ". Every non-empty text gets a QR code, while empty text leaves the image
    // invalid.
    const Case cases[] = {
        { "http://192.168.1.23:47111", "corvanta.local:47111\n\nor\n\n192.168.1.23:47111", true },
        { "https://192.168.1.23:47111", "corvanta.local:47111\n\nor\n\n192.168.1.23:47111", true },
        { "HTTP://192.168.1.23:47111", "Control page: HTTP://192.168.1.23:47111", true },
        { "Resetting...", "Control page: Resetting...", true },
        { "Unavailable (Could not open the local control server port.)", "Control page: Unavailable (Could not open the local control server port.)", true },
        { "", "Control page: ", false },
    };

    MidiConnectionPanel panel;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        panel.setControlPageUrl (c.text);
        EXPECT_EQ (panel.getControlPageLabelText(), c.label);
        EXPECT_EQ (panel.getQrCode().getImage().isValid(), c.hasCode);
    }
}

TEST (MidiConnectionPanel, StatusSaysActiveOrNotConnected)
{
    MidiConnectionPanel panel;

    // Any non-empty text is shown after "Active: ", and empty text shows "Not connected".
    panel.setStatusText ("USB MIDI");
    EXPECT_EQ (panel.getStatusLabelText(), "Active: USB MIDI");

    panel.setStatusText ({});
    EXPECT_EQ (panel.getStatusLabelText(), "Not connected");
}

TEST (MidiConnectionPanel, ButtonsCallTheirCallbacksAndEmptyOnesAreSkipped)
{
    MidiConnectionPanel panel;
    juce::StringArray calls;
    panel.onRefreshDevices = [&calls] { calls.add ("refresh"); };
    panel.onResetConnection = [&calls] { calls.add ("reset"); };
    panel.onShowAbout = [&calls] { calls.add ("about"); };

    // Restore Defaults has no callback here, so its click adds nothing. triggerClick delivers
    // clicks asynchronously, hence the message-loop run before checking.
    for (auto child : { refreshDevicesButton, resetButton, restoreDefaultsButton, aboutButton })
        dynamic_cast<juce::Button*> (panel.getChildComponent (child))->triggerClick();

    corvanta::test::runMessageLoopFor (50);
    EXPECT_EQ (calls, juce::StringArray ({ "refresh", "reset", "about" }));

    // Disabling affects only the reset button.
    panel.setResetEnabled (false);
    EXPECT_FALSE (panel.getChildComponent (resetButton)->isEnabled());
}
