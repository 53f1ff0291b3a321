#pragma once

#include "FirewallAccessRequest.h"
#include "OneShotTimer.h"
#include "VersionCheck.h"
#include "WarningBox.h"
#include "midi/MidiDeviceManager.h"
#include "midi/MidiFeedbackEvent.h"
#include "midi/MidiPassThrough.h"
#include "settings/ControlConnectionSettings.h"
#include "settings/FeedbackAppearanceSettings.h"
#include "settings/MidiDeviceSettings.h"
#include "settings/PresetDirectorySettings.h"
#include "settings/WebControlSettings.h"
#include "settings/SettingsFileCoordinator.h"
#include "settings/WebInterfaceSettings.h"
#include "ui/AboutPanel.h"
#include "ui/FactoryResetConfirmationPanel.h"
#include "ui/MidiConnectionPanel.h"
#include "ui/UnsavedSettingsWarning.h"
#include "ui/UpdateAvailablePanel.h"
#include "web/bridge/BridgeWebController.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <mutex>
#include <thread>

/** The main window's content: lays the control panel out at any size and owns the program's parts. */
class MainComponent final : public juce::Component,
                            private juce::Timer
{
public:
    MainComponent();

    /** Uses the given MIDI ports and bridge options in place of the machine's devices and the
        fixed ports, so that tests can run it on ephemeral loopback ports. */
    MainComponent (corvanta::midi::MidiPortBackend& midiBackend, corvanta::web::BridgeWebController::Options bridgeOptions);

    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Stops and starts the network side again, showing "Resetting..." meanwhile. */
    void restartBridge();

    /** Where the 1000 x 660 panel goes inside a component of the given size: scaled to fit
        inside an 8-pixel margin and centred in the space left over. */
    static juce::AffineTransform getPanelTransform (int width, int height);

    /** The area inside the 8-pixel margin, in which the panel and its frame lie. */
    static juce::Rectangle<float> getInsetArea (int width, int height);

    /** The signature of one enumeration of the system's MIDI devices: for each device, in list
        order, the length of its identifier, ":", the identifier and ";". Names do not count. */
    static juce::String describeMidiDeviceList (const juce::Array<juce::MidiDeviceInfo>& devices);

    static constexpr const char* surfaceInputHeldText = "The MIDI input from the surface was not opened again, since a key or pedal "
                                                        "is held down on it. Let go and press Refresh devices again, or press it "
                                                        "again now to open it all the same and end what is held.";

    static constexpr int panelWidth = 1000;
    static constexpr int panelHeight = 660;
    static constexpr int margin = 8;

private:
    friend struct MainComponentTestAccess;

    void timerCallback() override;

    void installTomberControlFile();
    void openUserManual();

    void openSavedMidiDevices();
    void refreshMidiDevices (bool force);
    void reopenMidiDevices (juce::String& companionError, juce::String& surfaceError);
    void refreshMidiDeviceLists();
    void reconnectSurfaceMidi();
    void selectMidiInputDevice (const juce::String& identifier);
    void selectMidiOutputDevice (const juce::String& identifier);
    void selectSurfaceMidiInputDevice (const juce::String& identifier);
    void selectSurfaceMidiOutputDevice (const juce::String& identifier);
    void finishDeviceChoice (bool opened, const juce::String& error, const std::function<void()>& storeChoice);
    void showMidiConnectionError (const juce::String& message);

    bool isSurfaceMidiConnected() const;
    bool isUsbMidiRouteReady() const;
    bool isWebMidiAllowed() const;
    void updateConnectionModeLabel();
    void setControlConnectionMode (corvanta::settings::ControlConnectionMode mode);
    void applyControlConnectionMode (corvanta::settings::ControlConnectionMode mode);
    void handleNativeUsbMidiAvailability (bool available);
    void applyNativeUsbMidiAvailability (bool available, bool previous, bool usbWasSelected);

    void startBridge();
    void stopBridge();
    void ensureWindowsFirewallAccess();
    void startVersionCheck();
    void handleClientsChanged (bool anyPageConnected);

    void showControlPageUrl (const juce::String& text);
    void showConnectionStatus (const juce::String& text);

    void loadFeedbackPalette();
    void connectFeedbackPalette();
    void reloadFeedbackSwitches();
    void applyFeedbackSettings();
    void showFactoryResetConfirmation();
    void performFactoryReset();

    corvanta::midi::MidiDeviceManager midiDeviceManager;
    corvanta::midi::MidiDeviceManager surfaceMidiDeviceManager;
    corvanta::midi::MidiPassThrough midiPassThrough { midiDeviceManager, surfaceMidiDeviceManager };
    corvanta::midi::MidiFeedbackCallback onMidiFeedback;

    corvanta::settings::MidiDeviceSettings midiDeviceSettings;
    corvanta::settings::WebControlSettings webControlSettings;
    corvanta::settings::WebInterfaceSettings webInterfaceSettings;
    corvanta::settings::FeedbackAppearanceSettings feedbackAppearanceSettings;
    corvanta::settings::ControlConnectionSettings controlConnectionSettings;
    corvanta::settings::PresetDirectorySettings presetDirectorySettings;
    std::unique_ptr<corvanta::settings::SettingsFileCoordinator> settingsFileCoordinator;

    corvanta::ui::MidiConnectionPanel midiConnectionPanel;
    corvanta::ui::UnsavedSettingsWarning unsavedSettingsWarning { *corvanta::settings::ManagedPropertiesFile::getInstance() };
    corvanta::ui::FactoryResetConfirmationPanel factoryResetConfirmationPanel;
    corvanta::ui::AboutPanel aboutPanel;
    corvanta::ui::UpdateAvailablePanel updateAvailablePanel;

    // The framework's native warning box; tests look at the texts instead.
    std::function<void (const juce::String& title, const juce::String& text)> showWarning { &corvanta::ui::WarningBox::show };

    bool bridgeRunning = false;
    corvanta::ui::FirewallAccessRequest firewallAccess { *this };
    bool bridgeRestartInProgress = false;

    // Members, not free-standing timers: a delay that has not fired when the component goes
    // away is cancelled with it.
    corvanta::ui::OneShotTimer versionCheckDelay;
    corvanta::ui::OneShotTimer surfaceReconnectDelay;

    // The check's thread only fetches and compares; quitting cancels it and waits a moment.
    std::thread versionCheckThread;
    std::atomic<bool> versionCheckInProgress { false };
    std::atomic<bool> versionCheckCancelled { false };
    juce::String updateOrigin = corvanta::ui::VersionCheck::getDefaultOrigin();

    // Held around each update of the mode pair, so that a mode change from one page and a
    // hosting app's report from another cannot leave "Wi-Fi chosen, USB routing in force".
    std::mutex modeFlagLock;
    std::atomic<bool> usbModeSelected { false };
    std::atomic<bool> usbModeActive { false };
    std::atomic<bool> nativeUsbMidiAvailable { false };
    std::atomic<bool> webClientConnected { false };

    // The surface's hold at the arranger for which Refresh last left its input open; 0 for none.
    juce::uint64 surfaceHoldLeftOpenByRefresh = 0;

    juce::String companionInputListSignature, companionOutputListSignature;
    juce::String surfaceInputListSignature, surfaceOutputListSignature;

    // Made on the message thread before any other thread can call back: the callbacks copy it
    // instead of building a weak reference of their own on a MIDI or connection thread.
    juce::Component::SafePointer<MainComponent> safeThis { this };

    corvanta::web::BridgeWebController bridgeWebController;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
