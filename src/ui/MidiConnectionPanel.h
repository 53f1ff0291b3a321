#pragma once

#include "BridgeQrCodeComponent.h"
#include "FeedbackPaletteComponent.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace corvanta::ui
{
/** Everything the main window shows, laid out for 1000 x 660: the title with its buttons, the
    four MIDI device choices, the control page's address with its QR code, the connection status,
    the settings buttons and the feedback palette.

    It holds no application logic: user actions leave through the callbacks, and the owner pushes
    device lists, texts and palette values in through setters that never call a callback.
*/
class MidiConnectionPanel : public juce::Component
{
public:
    MidiConnectionPanel();

    std::function<void()> onRefreshDevices;
    std::function<void()> onRestoreDefaults;
    std::function<void()> onResetConnection;
    std::function<void()> onSaveSettings;
    std::function<void()> onLoadSettings;
    std::function<void()> onOpenUserManual;
    std::function<void()> onShowAbout;
    std::function<void (const juce::String&)> onCompanionInputSelected;
    std::function<void (const juce::String&)> onCompanionOutputSelected;
    std::function<void (const juce::String&)> onSurfaceInputSelected;
    std::function<void (const juce::String&)> onSurfaceOutputSelected;
    std::function<void (int)> onOverallIntensityChanged;
    std::function<void (int)> onPaletteVelocityChanged;
    std::function<void (int)> onHapticIntensityChanged;
    std::function<void (int)> onVisualIntensityChanged;
    std::function<void (int)> onVisualFeedbackLengthChanged;
    std::function<void (bool)> onVisualFeedbackButtonsChanged;
    std::function<void (bool)> onVisualFeedbackKnobsChanged;
    std::function<void (bool)> onVisualFeedbackFadersChanged;
    std::function<void (bool)> onVisualFeedbackBarChanged;

    void setCompanionInputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier);
    void setCompanionOutputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier);
    void setSurfaceInputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier);
    void setSurfaceOutputDevices (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier);

    /** An address ("http://..." or "https://...") shows as the host name and the address typed
        without its scheme; any other text shows after "Control page: ". The QR code always
        encodes the whole text. */
    void setControlPageUrl (const juce::String& text);

    /** "Active: " and the text, or "Not connected" for the empty text. */
    void setStatusText (const juce::String& text);

    void setResetEnabled (bool enabled);

    /** For an owner that draws the frame itself around the scaled panel. */
    void hideFrame();

    void setOverallIntensity (int value);
    void setPaletteVelocity (int value);
    void setHapticIntensity (int value);
    void setVisualIntensity (int value);
    void setVisualFeedbackLength (int value);
    void setVisualFeedbackButtons (bool enabled);
    void setVisualFeedbackKnobs (bool enabled);
    void setVisualFeedbackFaders (bool enabled);
    void setVisualFeedbackBar (bool enabled);

    juce::String getControlPageLabelText() const { return addressLabel.getText(); }
    juce::String getStatusLabelText() const { return statusLabel.getText(); }
    const BridgeQrCodeComponent& getQrCode() const { return qrCode; }
    const FeedbackPaletteComponent& getPalette() const { return palette; }

    /** Refills a device box: "None" as id 1, then each named device with id index + 2; a device
        without a name gets no item but keeps its index. Selects the last device whose identifier
        equals the stored one, else "None", without notification. A list open on the box closes unless it lists the same devices. */
    static void fillDeviceCombo (juce::ComboBox& box, std::vector<juce::String>& identifiers,
                                 const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& storedIdentifier);

    /** The identifier of the box's selected device, or the empty text for "None" or no selection. */
    static juce::String identifierForSelection (const juce::ComboBox& box, const std::vector<juce::String>& identifiers);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void connectDeviceBox (juce::ComboBox& box, const std::vector<juce::String>& identifiers,
                           std::function<void (const juce::String&)>& callback);

    juce::Label titleInitial, titleRest;
    juce::Label companionInputCaption, companionOutputCaption, surfaceInputCaption, surfaceOutputCaption;
    juce::ComboBox companionInputBox, companionOutputBox, surfaceInputBox, surfaceOutputBox;
    juce::TextButton refreshDevicesButton { "Refresh devices" }, resetButton { "Reset" }, restoreDefaultsButton { "Restore Defaults" },
        saveSettingsButton { "Save Settings" }, loadSettingsButton { "Load Settings" }, userManualButton { "User Manual" },
        aboutButton { "About" };
    juce::Label qrCaption, addressLabel, statusLabel;
    FeedbackPaletteComponent palette;
    BridgeQrCodeComponent qrCode;

    bool drawsOwnFrame = true;

    std::vector<juce::String> companionInputIdentifiers, companionOutputIdentifiers, surfaceInputIdentifiers, surfaceOutputIdentifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiConnectionPanel)
};
} // namespace corvanta::ui
