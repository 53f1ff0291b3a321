/*
 * Builds the panel's children and wires each button, device box and palette control to the
 * matching public callback, which is tested for emptiness only when the event fires, so the owner
 * may assign callbacks after construction. The owner refills each device box through
 * fillDeviceCombo, which keeps a vector of identifiers in step with the box's item ids. When a
 * box's onChange fires, identifierForSelection maps the picked id back through that vector.
 * resized lays every child out in fixed pixel strips inside a 24-pixel border: header, device
 * columns, address row, then palette.
 */
#include "MidiConnectionPanel.h"

#include "PanelFrame.h"
#include "web/mdns/BridgeMdnsPublisher.h"

namespace corvanta::ui
{
namespace
{
// The title splits this name in two: its first letter goes in its own label, drawn red, and the
// rest goes in a second label.
const juce::String productName ("Corvanta");
constexpr float titleHeight = 48.6f;

void setUpLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
}

// An empty optional leaves the label's current font as it is; the colour is a packed ARGB value.
void setUpTextLabel (juce::Label& label, std::optional<juce::Font> font, juce::uint32 colour)
{
    if (font.has_value())
        label.setFont (*font);

    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setJustificationType (juce::Justification::centredLeft);
}

/** Whether the box lists these devices already, each under the same item id and name. */
bool listsTheSameDevices (const juce::ComboBox& box, const std::vector<juce::String>& identifiers,
                          const juce::Array<juce::MidiDeviceInfo>& devices)
{
    // Different counts mean the list changed, so no item needs comparing.
    if (identifiers.size() != (size_t) devices.size())
        return false;

    // This indexes the box's items, not the devices, and advances only for named devices, because
    // nameless ones have no item.
    int item = 1; // the first after "None"

    for (int i = 0; i < devices.size(); ++i)
    {
        if (identifiers[(size_t) i] != devices[i].identifier)
            return false;

        // A nameless device is checked by identifier only, matching fillDeviceCombo, which adds no
        // item for it.
        if (devices[i].name.isEmpty())
            continue;

        // Each item id must be its device index + 2, as fillDeviceCombo assigns. Example: A
        // (named), B (nameless), C (named) give items None(1), A(2), C(4), so item 2 must carry id
        // 4.
        if (item >= box.getNumItems() || box.getItemId (item) != i + 2 || box.getItemText (item) != devices[i].name)
            return false;

        ++item;
    }

    // Items left over at the end mean the box lists more than these devices.
    return item == box.getNumItems();
}

/** A strip of the given height (or less when the strip is lower), centred vertically in it. */
juce::Rectangle<int> centredVertically (juce::Rectangle<int> strip, int height)
{
    // Example: a strip at y 10 with height 54, asked for 34, keeps 34 and moves to y 10 + (54 -
    // 34) / 2 = 20.
    const auto clipped = juce::jmin (height, strip.getHeight());
    return strip.withY (strip.getY() + (strip.getHeight() - clipped) / 2).withHeight (clipped);
}
} // namespace

MidiConnectionPanel::MidiConnectionPanel()
{
    titleInitial.setComponentID ("application-title-initial");
    // substring (0, 1) takes the first letter; substring (1) below takes everything after it.
    setUpLabel (titleInitial, productName.substring (0, 1));
    titleInitial.setFont (juce::Font (titleHeight, juce::Font::bold));
    titleInitial.setColour (juce::Label::textColourId, juce::Colour (0xffe32636));

    titleRest.setComponentID ("application-title");
    setUpLabel (titleRest, productName.substring (1));
    titleRest.setFont (juce::Font (titleHeight, juce::Font::bold));

    setUpLabel (companionInputCaption, "MIDI Input (Feedback from Tomber)");
    setUpLabel (companionOutputCaption, "MIDI Output (Controls to Tomber)");
    setUpLabel (surfaceInputCaption, "MIDI Input from Surface (Controls)");
    setUpLabel (surfaceOutputCaption, "MIDI Output to Surface (Feedback)");

    setUpLabel (qrCaption, "Scan QR code or enter manually:");
    setUpTextLabel (qrCaption, juce::Font (17.0f, juce::Font::bold), 0xffcccccc);
    setUpTextLabel (addressLabel, std::nullopt, 0xffcccccc);
    setUpTextLabel (statusLabel, juce::Font (17.0f, juce::Font::bold), 0xffd9ebff);

    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &titleInitial, &titleRest,
             &companionInputCaption, &companionOutputCaption, &surfaceInputCaption, &surfaceOutputCaption,
             &companionInputBox, &companionOutputBox, &surfaceInputBox, &surfaceOutputBox,
             &refreshDevicesButton, &resetButton, &restoreDefaultsButton, &saveSettingsButton, &loadSettingsButton,
             &userManualButton, &aboutButton,
             &qrCaption, &addressLabel, &statusLabel, &palette, &qrCode })
        addAndMakeVisible (child);

    // Pointers to the callback members, not copies, so the button calls whatever the owner has
    // assigned by the time of the click.
    const std::pair<juce::Button*, std::function<void()>*> buttons[] = {
        { &refreshDevicesButton, &onRefreshDevices }, { &resetButton, &onResetConnection },
        { &restoreDefaultsButton, &onRestoreDefaults }, { &saveSettingsButton, &onSaveSettings },
        { &loadSettingsButton, &onLoadSettings }, { &userManualButton, &onOpenUserManual },
        { &aboutButton, &onShowAbout },
    };

    for (auto& [button, callback] : buttons)
    {
        // The captured pointer is to a member of this panel, which outlives its own buttons.
        button->onClick = [callback = callback]
        {
            if (*callback)
                (*callback)();
        };
    }

    // connectDeviceBox keeps references, so later refills of the identifier vector and later
    // callback assignments are both seen.
    connectDeviceBox (companionInputBox, companionInputIdentifiers, onCompanionInputSelected);
    connectDeviceBox (companionOutputBox, companionOutputIdentifiers, onCompanionOutputSelected);
    connectDeviceBox (surfaceInputBox, surfaceInputIdentifiers, onSurfaceInputSelected);
    connectDeviceBox (surfaceOutputBox, surfaceOutputIdentifiers, onSurfaceOutputSelected);

    // The returned lambda holds a reference to the member callback and skips it while empty; the
    // generic parameter lets one helper forward both the int and the bool callbacks.
    const auto forward = [] (auto& callback)
    {
        return [&callback] (auto value)
        {
            if (callback)
                callback (value);
        };
    };

    palette.onOverallIntensityChanged = forward (onOverallIntensityChanged);
    palette.onPaletteVelocityChanged = forward (onPaletteVelocityChanged);
    palette.onHapticIntensityChanged = forward (onHapticIntensityChanged);
    palette.onVisualIntensityChanged = forward (onVisualIntensityChanged);
    palette.onVisualFeedbackLengthChanged = forward (onVisualFeedbackLengthChanged);
    palette.onVisualFeedbackButtonsChanged = forward (onVisualFeedbackButtonsChanged);
    palette.onVisualFeedbackKnobsChanged = forward (onVisualFeedbackKnobsChanged);
    palette.onVisualFeedbackFadersChanged = forward (onVisualFeedbackFadersChanged);
    palette.onVisualFeedbackBarChanged = forward (onVisualFeedbackBarChanged);
}

void MidiConnectionPanel::connectDeviceBox (juce::ComboBox& box, const std::vector<juce::String>& identifiers,
                                            std::function<void (const juce::String&)>& callback)
{
    // The box, the identifier vector and the callback are all members of this panel, so the
    // references stay valid as long as the handler can run.
    box.onChange = [&box, &identifiers, &callback]
    {
        if (callback)
            callback (identifierForSelection (box, identifiers));
    };
}

void MidiConnectionPanel::fillDeviceCombo (juce::ComboBox& box, std::vector<juce::String>& identifiers,
                                           const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier)
{
    // An open list picks by item id. When the ids are about to name other devices, a pick from
    // it would open another device, or store none where the list got shorter, so it closes.
    if (! listsTheSameDevices (box, identifiers, devices))
        box.hidePopup();

    // Clearing without notification keeps a refill from firing onChange and reaching the owner's
    // selection callback.
    box.clear (juce::dontSendNotification);
    identifiers.clear();
    // "None" takes id 1 because the combo box uses 0 for no selection, so device ids start at 2.
    box.addItem ("None", 1);

    for (const auto& device : devices)
    {
        // The identifier is pushed before addItem, so size() + 1 equals index + 2. Example: the
        // third device makes size 3 and gets id 4.
        identifiers.push_back (device.identifier);

        // A nameless device has no item, but keeps its place so that ids still follow the list.
        if (device.name.isNotEmpty())
            box.addItem (device.name, (int) identifiers.size() + 1);
    }

    auto selectedId = 1;

    // There is no break, so with duplicate identifiers the last match wins; an empty stored
    // identifier matches only a device whose identifier is also empty.
    for (size_t i = 0; i < identifiers.size(); ++i)
        if (identifiers[i] == storedIdentifier)
            selectedId = (int) i + 2;

    // The selection is set without notification so a refill never reports a choice the user did
    // not make.
    box.setSelectedId (selectedId, juce::dontSendNotification);
}

juce::String MidiConnectionPanel::identifierForSelection (const juce::ComboBox& box, const std::vector<juce::String>& identifiers)
{
    // "None" (id 1) gives -1 and no selection (id 0) gives -2; both fall outside the range and
    // yield the empty text.
    const auto index = box.getSelectedId() - 2;

    if (index >= 0 && index < (int) identifiers.size())
        return identifiers[(size_t) index];

    return {};
}

void MidiConnectionPanel::setCompanionInputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier)
{
    fillDeviceCombo (companionInputBox, companionInputIdentifiers, devices, storedIdentifier);
}

void MidiConnectionPanel::setCompanionOutputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier)
{
    fillDeviceCombo (companionOutputBox, companionOutputIdentifiers, devices, storedIdentifier);
}

void MidiConnectionPanel::setSurfaceInputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier)
{
    fillDeviceCombo (surfaceInputBox, surfaceInputIdentifiers, devices, storedIdentifier);
}

void MidiConnectionPanel::setSurfaceOutputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier)
{
    fillDeviceCombo (surfaceOutputBox, surfaceOutputIdentifiers, devices, storedIdentifier);
}

void MidiConnectionPanel::setControlPageUrl (const juce::String& text)
{
    // The label shows this machine's host name with the fixed port 47111, then "or", then the text
    // after "://". The port is written here and is not taken from the text.
    if (text.startsWith ("http://") || text.startsWith ("https://"))
        addressLabel.setText (web::BridgeMdnsPublisher::getHostName() + ":47111\n\nor\n\n" + text.fromFirstOccurrenceOf ("://", false, false),
                              juce::dontSendNotification);
    else
        addressLabel.setText ("Control page: " + text, juce::dontSendNotification);

    qrCode.setUrl (text);
}

void MidiConnectionPanel::setStatusText (const juce::String& text)
{
    statusLabel.setText (text.isEmpty() ? juce::String ("Not connected") : "Active: " + text, juce::dontSendNotification);
}

void MidiConnectionPanel::setResetEnabled (bool enabled)
{
    resetButton.setEnabled (enabled);
}

// With the flag cleared, paint draws nothing; repaint erases the frame already drawn.
void MidiConnectionPanel::hideFrame()
{
    drawsOwnFrame = false;
    repaint();
}

void MidiConnectionPanel::setOverallIntensity (int value) { palette.setOverallIntensity (value); }
void MidiConnectionPanel::setPaletteVelocity (int value) { palette.setPaletteVelocity (value); }
void MidiConnectionPanel::setHapticIntensity (int value) { palette.setHapticIntensity (value); }
void MidiConnectionPanel::setVisualIntensity (int value) { palette.setVisualIntensity (value); }
void MidiConnectionPanel::setVisualFeedbackLength (int value) { palette.setVisualFeedbackLength (value); }
void MidiConnectionPanel::setVisualFeedbackButtons (bool enabled) { palette.setVisualFeedbackButtons (enabled); }
void MidiConnectionPanel::setVisualFeedbackKnobs (bool enabled) { palette.setVisualFeedbackKnobs (enabled); }
void MidiConnectionPanel::setVisualFeedbackFaders (bool enabled) { palette.setVisualFeedbackFaders (enabled); }
void MidiConnectionPanel::setVisualFeedbackBar (bool enabled) { palette.setVisualFeedbackBar (enabled); }

void MidiConnectionPanel::paint (juce::Graphics& g)
{
    if (drawsOwnFrame)
        drawPanelFrame (g, getLocalBounds().toFloat());
}

void MidiConnectionPanel::resized()
{
    // The 24-pixel border leaves 952 x 612 inside the 1000 x 660 panel.
    auto area = getLocalBounds().reduced (24);

    auto header = area.removeFromTop (54);
    // The header buttons are placed right to left from its right edge, each 109 wide and 34 high,
    // centred in the 54-pixel strip with 12 pixels between them.
    aboutButton.setBounds (centredVertically (header.removeFromRight (109), 34));
    header.removeFromRight (12);
    userManualButton.setBounds (centredVertically (header.removeFromRight (109), 34));

    const auto titleStrip = header.removeFromLeft (230);
    // The two title labels overlap by 12 pixels: the initial covers the first 39 pixels and the
    // rest starts 27 in; jmin keeps both inside a narrower strip.
    titleInitial.setBounds (titleStrip.withWidth (juce::jmin (39, titleStrip.getWidth())));
    titleRest.setBounds (titleStrip.withTrimmedLeft (juce::jmin (27, titleStrip.getWidth())));
    header.removeFromLeft (12);
    resetButton.setBounds (centredVertically (header.removeFromLeft (104), 34));

    area.removeFromTop (2);

    auto devices = area.removeFromTop (168);
    // Example at full size: (952 - 24) / 2 gives 464 for the left column, then a 24-pixel gap,
    // leaving 464 for the right.
    const auto leftWidth = juce::jmin (devices.getWidth(), (area.getWidth() - 24) / 2);
    auto leftColumn = devices.removeFromLeft (leftWidth);
    devices.removeFromLeft (24);
    auto rightColumn = devices;

    const auto layOutColumn = [] (juce::Rectangle<int> column, juce::Label& firstCaption, juce::ComboBox& firstBox,
                                  juce::Label& secondCaption, juce::ComboBox& secondBox)
    {
        // Each column uses 41 + 22 + 32 + 12 + 22 + 32 = 161 of its 168 pixels.
        column.removeFromTop (41);
        firstCaption.setBounds (column.removeFromTop (22));
        firstBox.setBounds (column.removeFromTop (32));
        column.removeFromTop (12);
        secondCaption.setBounds (column.removeFromTop (22));
        secondBox.setBounds (column.removeFromTop (32));
    };

    layOutColumn (leftColumn, companionInputCaption, companionInputBox, companionOutputCaption, companionOutputBox);
    layOutColumn (rightColumn, surfaceInputCaption, surfaceInputBox, surfaceOutputCaption, surfaceOutputBox);

    area.removeFromTop (18);

    auto addressRow = area.removeFromTop (146);
    const auto top = addressRow.getY();
    const auto rowHeight = addressRow.getHeight();
    // The QR code, caption, address and status are placed 10 pixels lower than the row's top; the
    // buttons are measured from the row's top itself.
    const auto placedTop = top + 10;

    const auto qrColumn = addressRow.removeFromLeft (170);
    // The 136-pixel square is centred in the 170-pixel column and in the row, then moved down: top
    // + 10 + (146 - 136) / 2 = top + 15.
    qrCode.setBounds (qrColumn.getX() + (qrColumn.getWidth() - 136) / 2, placedTop + (rowHeight - 136) / 2, 136, 136);
    addressRow.removeFromLeft (20);

    // 352 pixels holds two 170-pixel buttons and a 12-pixel gap. The buttons sit in two rows, at
    // top + 32 and top + 76. The jmin and jmax shrink the second button, down to zero width, when
    // the block is narrower.
    auto buttonBlock = addressRow.removeFromRight (352);
    const auto blockLeft = buttonBlock.getX();
    const auto firstWidth = juce::jmin (buttonBlock.getWidth(), 170);
    const auto secondWidth = juce::jmin (juce::jmax (0, buttonBlock.getWidth() - firstWidth - 12), 170);
    refreshDevicesButton.setBounds (blockLeft, top + 32, firstWidth, 34);
    restoreDefaultsButton.setBounds (blockLeft + firstWidth + 12, top + 32, secondWidth, 34);
    saveSettingsButton.setBounds (blockLeft, top + 76, firstWidth, 34);
    loadSettingsButton.setBounds (blockLeft + firstWidth + 12, top + 76, secondWidth, 34);

    addressRow.removeFromRight (28);

    // The caption is 310 wide, so it reaches past the 220-pixel address column into the space the
    // status label uses.
    qrCaption.setBounds (addressRow.getX(), placedTop, 310, juce::jmin (rowHeight, 28));

    const auto addressColumn = addressRow.removeFromLeft (220);
    // The address sits under the 28-pixel caption with a 4-pixel gap and fills the rest of the
    // row's height.
    addressLabel.setBounds (addressColumn.getX(), placedTop + 28 + 4, addressColumn.getWidth(), juce::jmax (0, rowHeight - 28 - 4));
    addressRow.removeFromLeft (8);

    // The status label gets what is left of the row after the address column and an 8-pixel gap,
    // with a 32-pixel height centred in the row.
    statusLabel.setBounds (addressRow.getX(), placedTop + (rowHeight - 32) / 2, addressRow.getWidth(), 32);

    // These gaps and the palette's 146 pixels bring the strips to 586 of the 612 inside the
    // border, leaving 26 unused at the bottom.
    area.removeFromTop (12);
    area.removeFromTop (40);
    palette.setBounds (area.removeFromTop (146));
}
} // namespace corvanta::ui
