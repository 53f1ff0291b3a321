#include "MainComponent.h"

#include "PanelFrame.h"
#include "TomberControlFile.h"
#include "UserManual.h"

using corvanta::settings::ControlConnectionMode;

MainComponent::MainComponent()
    : MainComponent (corvanta::midi::MidiPortBackend::getDefault(), {})
{
}

MainComponent::MainComponent (corvanta::midi::MidiPortBackend& midiBackend, corvanta::web::BridgeWebController::Options bridgeOptions)
    : midiDeviceManager (midiBackend),
      surfaceMidiDeviceManager (midiBackend),
      bridgeWebController (midiDeviceManager,
                           webControlSettings,
                           feedbackAppearanceSettings,
                           webInterfaceSettings,
                           [this] { return isWebMidiAllowed(); },
                           [this] { return isSurfaceMidiConnected(); },
                           [this] { return juce::String (usbModeActive.load() ? "usb" : "wifi"); },
                           [this] (ControlConnectionMode mode) { setControlConnectionMode (mode); },
                           [this] (bool available) { handleNativeUsbMidiAvailability (available); },
                           std::move (bridgeOptions))
{
    const auto usbMode = controlConnectionSettings.getControlConnectionMode() == ControlConnectionMode::usb;
    usbModeSelected.exchange (usbMode);
    usbModeActive.exchange (usbMode);

    installTomberControlFile();

    addAndMakeVisible (midiConnectionPanel);
    addChildComponent (unsavedSettingsWarning);
    addChildComponent (factoryResetConfirmationPanel);
    addChildComponent (aboutPanel);
    addChildComponent (updateAvailablePanel);

    // The frame is drawn here, around the whole inset area, whatever the panel's scale.
    midiConnectionPanel.hideFrame();

    setSize (panelWidth, panelHeight);

    midiConnectionPanel.onRefreshDevices = [this] { refreshMidiDevices (true); };
    midiConnectionPanel.onResetConnection = [this] { restartBridge(); };
    midiConnectionPanel.onRestoreDefaults = [this] { showFactoryResetConfirmation(); };
    factoryResetConfirmationPanel.onRestore = [this] { performFactoryReset(); };

    settingsFileCoordinator = std::make_unique<corvanta::settings::SettingsFileCoordinator> (
        webControlSettings, feedbackAppearanceSettings, webInterfaceSettings, presetDirectorySettings,
        [safe = safeThis]
        {
            if (auto* component = safe.getComponent())
                component->applyFeedbackSettings();
        });

    midiConnectionPanel.onSaveSettings = [this] { settingsFileCoordinator->save(); };
    midiConnectionPanel.onLoadSettings = [this] { settingsFileCoordinator->load(); };
    midiConnectionPanel.onOpenUserManual = [this] { openUserManual(); };
    midiConnectionPanel.onShowAbout = [this] { aboutPanel.show(); };

    midiConnectionPanel.onCompanionInputSelected = [this] (const juce::String& identifier) { selectMidiInputDevice (identifier); };
    midiConnectionPanel.onCompanionOutputSelected = [this] (const juce::String& identifier) { selectMidiOutputDevice (identifier); };
    midiConnectionPanel.onSurfaceInputSelected = [this] (const juce::String& identifier) { selectSurfaceMidiInputDevice (identifier); };
    midiConnectionPanel.onSurfaceOutputSelected = [this] (const juce::String& identifier) { selectSurfaceMidiOutputDevice (identifier); };

    // Loading sends no notification, so connecting afterwards writes nothing back.
    loadFeedbackPalette();
    connectFeedbackPalette();

    bridgeWebController.onAppearanceChanged = [safe = safeThis]
    {
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* component = safe.getComponent())
                component->reloadFeedbackSwitches();
        });
    };

    // Every MIDI callback is in place before a device opens. The arranger's colours go from the
    // input's thread straight to the pages: a message thread busy painting or in a dialog must
    // not hold them back. The bridge keeps its store and its pushes in one order itself.
    onMidiFeedback = [this] (const corvanta::midi::MidiFeedbackEvent& event)
    {
        bridgeWebController.applyMidiFeedback (event);
    };

    midiDeviceManager.onMessage = [safe = safeThis] (const juce::MidiMessage& message)
    {
        if (auto* component = safe.getComponent())
        {
            component->midiPassThrough.forwardToSurface (message);
            corvanta::midi::dispatchFeedbackEvent (component->onMidiFeedback, message);
        }
    };

    surfaceMidiDeviceManager.onMessage = [safe = safeThis] (const juce::MidiMessage& message)
    {
        if (auto* component = safe.getComponent())
            component->midiPassThrough.forwardToCompanion (message);
    };

    // When the arranger's output or the surface's input closes, the surface's own note-offs and
    // pedal releases can no longer reach the arranger: the route stops there and ends what the
    // surface holds, and the device change decides the route again once it is done. Both run
    // on the message thread, which makes every device change.
    midiDeviceManager.onOutputClosing = [this] { midiPassThrough.setEnabled (false); };
    surfaceMidiDeviceManager.onInputStopped = [this] { midiPassThrough.setEnabled (false); };

    openSavedMidiDevices();
    refreshMidiDeviceLists();
    startTimer (500);
    updateConnectionModeLabel();

    bridgeWebController.onControlUrlChanged = [safe = safeThis] (const juce::String& address)
    {
        juce::MessageManager::callAsync ([safe, address]
        {
            if (auto* component = safe.getComponent())
                component->showControlPageUrl (address);
        });
    };
    bridgeWebController.onClientsChanged = [this] (bool anyPageConnected) { handleClientsChanged (anyPageConnected); };

    startBridge();

    versionCheckDelay.callAfter (500, [this] { startVersionCheck(); });
}

MainComponent::~MainComponent()
{
    // No MIDI input callback may run while the members it uses go away: once both inputs are
    // stopped none runs, and with the handlers cleared a late one would reach nothing.
    // Stopping the surface's input also ends what the surface holds at the arranger, while the
    // arranger's output is still open.
    midiDeviceManager.stopAndCloseInput();
    surfaceMidiDeviceManager.stopAndCloseInput();
    midiDeviceManager.onMessage = nullptr;
    surfaceMidiDeviceManager.onMessage = nullptr;

    stopTimer();

    // The notes the pages hold end before anything waits on the network: the bridge stops
    // while the cancelled version check winds down, and only then is its thread joined.
    versionCheckCancelled = true;
    stopBridge();

    if (versionCheckThread.joinable())
        versionCheckThread.join();

    settingsFileCoordinator = nullptr;
}

juce::Rectangle<float> MainComponent::getInsetArea (int width, int height)
{
    return { (float) margin,
             (float) margin,
             (float) juce::jmax (0, width - 2 * margin),
             (float) juce::jmax (0, height - 2 * margin) };
}

juce::AffineTransform MainComponent::getPanelTransform (int width, int height)
{
    const auto inset = getInsetArea (width, height);
    const auto w = inset.getWidth();
    const auto h = inset.getHeight();
    const auto scale = juce::jmin (h / (float) panelHeight, w / (float) panelWidth);

    return juce::AffineTransform::scale (scale)
        .translated ((w - (float) panelWidth * scale) / 2.0f, (h - (float) panelHeight * scale) / 2.0f);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff141414));
    corvanta::ui::drawPanelFrame (g, getInsetArea (getWidth(), getHeight()));
}

void MainComponent::resized()
{
    midiConnectionPanel.setTransform ({});
    midiConnectionPanel.setBounds (margin, margin, panelWidth, panelHeight);
    midiConnectionPanel.setTransform (getPanelTransform (getWidth(), getHeight()));

    // Laid out in the panel's coordinates and scaled with it.
    unsavedSettingsWarning.setTransform ({});
    unsavedSettingsWarning.setBounds (corvanta::ui::UnsavedSettingsWarning::areaInPanel.translated (margin, margin));
    unsavedSettingsWarning.setTransform (getPanelTransform (getWidth(), getHeight()));

    for (auto* overlay : std::initializer_list<juce::Component*> { &factoryResetConfirmationPanel, &aboutPanel, &updateAvailablePanel })
        overlay->setBounds (getLocalBounds());
}

void MainComponent::timerCallback()
{
    refreshMidiDevices (false);
}

void MainComponent::installTomberControlFile()
{
    corvanta::ui::TomberControlFile::install (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory),
                                              corvanta::ui::TomberControlFile::getEmbeddedMap(),
                                              *corvanta::settings::ManagedPropertiesFile::getInstance());
}

void MainComponent::openUserManual()
{
    juce::String error;

    // The opener may refuse only after it started, on its own thread; the warning is shown
    // here, and not at all once the window is gone.
    const auto showLater = [safe = safeThis] (const juce::String& laterError)
    {
        juce::MessageManager::callAsync ([safe, laterError]
        {
            if (auto* component = safe.getComponent())
                component->showWarning ("User Manual", laterError);
        });
    };

    if (! corvanta::ui::UserManual::open (corvanta::ui::UserManual::Places::ofThisProgram(), error, showLater))
        showWarning ("User Manual", error);
}

//==============================================================================
void MainComponent::openSavedMidiDevices()
{
    // A saved device that is missing now stays chosen, and nothing is shown.
    juce::String ignoredError;

    if (const auto identifier = midiDeviceSettings.getMidiInputDeviceIdentifier(); identifier.isNotEmpty())
        midiDeviceManager.setInputDevice (identifier, ignoredError);

    if (const auto identifier = midiDeviceSettings.getMidiOutputDeviceIdentifier(); identifier.isNotEmpty())
        midiDeviceManager.setOutputDevice (identifier, ignoredError);

    if (const auto identifier = midiDeviceSettings.getSurfaceMidiInputDeviceIdentifier(); identifier.isNotEmpty())
        surfaceMidiDeviceManager.setInputDevice (identifier, ignoredError);

    if (const auto identifier = midiDeviceSettings.getSurfaceMidiOutputDeviceIdentifier(); identifier.isNotEmpty())
        surfaceMidiDeviceManager.setOutputDevice (identifier, ignoredError);
}

juce::String MainComponent::describeMidiDeviceList (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::String signature;

    for (const auto& device : devices)
        signature << device.identifier.length() << ":" << device.identifier << ";";

    return signature;
}

void MainComponent::refreshMidiDevices (bool force)
{
    const auto companionInputs = describeMidiDeviceList (midiDeviceManager.getAvailableInputs());
    const auto companionOutputs = describeMidiDeviceList (midiDeviceManager.getAvailableOutputs());
    const auto surfaceInputs = describeMidiDeviceList (surfaceMidiDeviceManager.getAvailableInputs());
    const auto surfaceOutputs = describeMidiDeviceList (surfaceMidiDeviceManager.getAvailableOutputs());

    const auto companionChanged = companionInputs != companionInputListSignature || companionOutputs != companionOutputListSignature;
    const auto surfaceChanged = surfaceInputs != surfaceInputListSignature || surfaceOutputs != surfaceOutputListSignature;

    // Both are asked every time: a chosen port that failed to open comes back without any list change.
    const auto companionNeeds = midiDeviceManager.shouldReconnect();
    const auto surfaceNeeds = surfaceMidiDeviceManager.shouldReconnect();

    if (! (force || companionChanged || companionNeeds || surfaceChanged || surfaceNeeds))
        return;

    juce::String companionError, surfaceError;

    if (force)
    {
        reopenMidiDevices (companionError, surfaceError);
    }
    else
    {
        // The poll follows the lists: it closes only the ports of devices that left them and opens
        // chosen ports that are closed. A working port is never closed and opened again, since
        // what the surface sends while its input is closed is lost (a key's note-off with it).
        if (companionChanged || companionNeeds)
            midiDeviceManager.reopenDevices (companionError);

        if (surfaceChanged || surfaceNeeds)
            surfaceMidiDeviceManager.reopenDevices (surfaceError);
    }

    refreshMidiDeviceLists();

    // Only the user's own Refresh is told about a failure, the companion side's first; the poll stays quiet.
    if (! force)
        return;

    if (const auto error = companionError.isNotEmpty() ? companionError : surfaceError; error.isNotEmpty())
        showMidiConnectionError (error);
}

// Refresh is how the user mends a port that went dead while its device stayed listed (it went
// away and came back between two polls, which no list shows), so it opens the chosen ports again
// where the poll leaves working ones alone, each as what it carries allows:
// - The arranger's output carries the pages' notes and what the surface holds. The pages' notes
//   end on the old port first, as for a change of output. What the surface holds does not: its
//   own let-go comes through its input, which stays open, and reaches the same device through the
//   new port, so the note ends once, when the player lets go.
// - The arranger's input and the surface's output carry feedback, in which nothing sounds on:
//   opened again whatever comes through them.
// - The surface's input loses what the surface sends while it is closed, a key's let-go with it:
//   opened again only while the surface holds nothing at the arranger. Otherwise the user is told,
//   and a second Refresh while the same hold lasts opens it all the same, ending what it holds:
//   an input that died with a key down never delivers that key's let-go, and the surface must
//   not be shut out for good.
// Each side's first failure is kept, the input's before the output's.
void MainComponent::reopenMidiDevices (juce::String& companionError, juce::String& surfaceError)
{
    juce::String outputError;
    midiDeviceManager.reopenInput (companionError);

    // The port is open again before any page's next command goes out.
    bridgeWebController.endAllHeldNotes ([&] { midiDeviceManager.reopenOutput (outputError); });

    if (companionError.isEmpty())
        companionError = outputError;

    // A key pressed between the look and the input's stop is not played, rather than ended by the
    // stop while the player holds it; the route comes back once the lists are shown again.
    const auto hold = midiPassThrough.disableUnlessHolding();

    if (hold != 0 && hold != surfaceHoldLeftOpenByRefresh)
    {
        // Only an alert that is shown lets the next Refresh end the hold: a companion failure is
        // the one shown instead.
        surfaceHoldLeftOpenByRefresh = companionError.isEmpty() ? hold : 0;
        surfaceError = surfaceInputHeldText;
    }
    else
    {
        surfaceHoldLeftOpenByRefresh = 0;
        surfaceMidiDeviceManager.reopenInput (surfaceError);
    }

    surfaceMidiDeviceManager.reopenOutput (outputError);

    if (surfaceError.isEmpty())
        surfaceError = outputError;
}

void MainComponent::refreshMidiDeviceLists()
{
    const auto companionInputs = midiDeviceManager.getAvailableInputs();
    const auto companionOutputs = midiDeviceManager.getAvailableOutputs();
    const auto surfaceInputs = surfaceMidiDeviceManager.getAvailableInputs();
    const auto surfaceOutputs = surfaceMidiDeviceManager.getAvailableOutputs();

    companionInputListSignature = describeMidiDeviceList (companionInputs);
    companionOutputListSignature = describeMidiDeviceList (companionOutputs);
    surfaceInputListSignature = describeMidiDeviceList (surfaceInputs);
    surfaceOutputListSignature = describeMidiDeviceList (surfaceOutputs);

    midiConnectionPanel.setCompanionInputDevices (companionInputs, midiDeviceManager.getInputIdentifier());
    midiConnectionPanel.setCompanionOutputDevices (companionOutputs, midiDeviceManager.getOutputIdentifier());
    midiConnectionPanel.setSurfaceInputDevices (surfaceInputs, surfaceMidiDeviceManager.getInputIdentifier());
    midiConnectionPanel.setSurfaceOutputDevices (surfaceOutputs, surfaceMidiDeviceManager.getOutputIdentifier());

    updateConnectionModeLabel();

    if (bridgeRunning)
        bridgeWebController.refreshControlUrl();
}

void MainComponent::reconnectSurfaceMidi()
{
    juce::String ignoredError;
    surfaceMidiDeviceManager.reopenDevices (ignoredError);
    refreshMidiDeviceLists();
    updateConnectionModeLabel();
}

void MainComponent::selectMidiInputDevice (const juce::String& identifier)
{
    juce::String error;
    const auto opened = midiDeviceManager.setInputDevice (identifier, error);
    finishDeviceChoice (opened, error, [&] { midiDeviceSettings.setMidiInputDeviceIdentifier (identifier); });
}

void MainComponent::selectMidiOutputDevice (const juce::String& identifier)
{
    juce::String error;
    bool opened = false;

    // Opened before the pages' commands are held off, so none of them waits for a driver; the
    // port it replaces closes once they flow again.
    auto output = midiDeviceManager.openOutput (identifier);

    // What the pages hold ends on the output it sounds on, before that output is replaced.
    bridgeWebController.endAllHeldNotes ([&] { opened = midiDeviceManager.setOutputDevice (output, error); });
    output = {};
    finishDeviceChoice (opened, error, [&] { midiDeviceSettings.setMidiOutputDeviceIdentifier (identifier); });
}

void MainComponent::selectSurfaceMidiInputDevice (const juce::String& identifier)
{
    juce::String error;
    const auto opened = surfaceMidiDeviceManager.setInputDevice (identifier, error);
    finishDeviceChoice (opened, error, [&] { midiDeviceSettings.setSurfaceMidiInputDeviceIdentifier (identifier); });
}

void MainComponent::selectSurfaceMidiOutputDevice (const juce::String& identifier)
{
    juce::String error;
    const auto opened = surfaceMidiDeviceManager.setOutputDevice (identifier, error);
    finishDeviceChoice (opened, error, [&] { midiDeviceSettings.setSurfaceMidiOutputDeviceIdentifier (identifier); });
}

void MainComponent::finishDeviceChoice (bool opened, const juce::String& error, const std::function<void()>& storeChoice)
{
    if (! opened)
    {
        // The stored choice stays; the box goes back to what the manager holds.
        showMidiConnectionError (error);
        refreshMidiDeviceLists();
        return;
    }

    storeChoice();
    updateConnectionModeLabel();
}

void MainComponent::showMidiConnectionError (const juce::String& message)
{
    showWarning ("MIDI connection", message);
}

//==============================================================================
bool MainComponent::isSurfaceMidiConnected() const
{
    // The two list look-ups enumerate the system's devices, so they come last.
    return surfaceMidiDeviceManager.hasInput()
        && surfaceMidiDeviceManager.hasOutput()
        && surfaceMidiDeviceManager.isInputAvailable()
        && surfaceMidiDeviceManager.isOutputAvailable();
}

bool MainComponent::isUsbMidiRouteReady() const
{
    return usbModeActive.load() && isSurfaceMidiConnected();
}

bool MainComponent::isWebMidiAllowed() const
{
    return ! isUsbMidiRouteReady();
}

void MainComponent::updateConnectionModeLabel()
{
    if (isUsbMidiRouteReady())
    {
        midiPassThrough.setEnabled (true);
        showConnectionStatus ("USB MIDI");
        return;
    }

    midiPassThrough.setEnabled (false);
    showConnectionStatus (webClientConnected.load() ? "Wi-Fi MIDI" : "");
}

void MainComponent::setControlConnectionMode (ControlConnectionMode mode)
{
    const auto usb = mode == ControlConnectionMode::usb;

    {
        const std::lock_guard<std::mutex> lock (modeFlagLock);
        usbModeSelected.exchange (usb);
        usbModeActive.exchange (usb);
        midiPassThrough.setEnabled (usb);
    }

    // Stored before the caller hears back, so that a page's request is answered with whether
    // the settings file holds the mode.
    controlConnectionSettings.setControlConnectionMode (mode);

    juce::MessageManager::callAsync ([safe = safeThis, mode]
    {
        if (auto* component = safe.getComponent())
            component->applyControlConnectionMode (mode);
    });
}

void MainComponent::applyControlConnectionMode (ControlConnectionMode mode)
{
    juce::String ignoredError;

    if (midiDeviceManager.shouldReconnect())
        midiDeviceManager.reopenDevices (ignoredError);

    if (mode == ControlConnectionMode::usb && surfaceMidiDeviceManager.shouldReconnect())
        surfaceMidiDeviceManager.reopenDevices (ignoredError);

    refreshMidiDeviceLists();
    updateConnectionModeLabel();
}

void MainComponent::handleNativeUsbMidiAvailability (bool available)
{
    const auto previous = nativeUsbMidiAvailable.exchange (available);
    bool usbWasSelected = false;

    {
        const std::lock_guard<std::mutex> lock (modeFlagLock);
        usbWasSelected = usbModeSelected.load();

        if (usbWasSelected)
        {
            usbModeActive.exchange (available);
            midiPassThrough.setEnabled (available);
        }
    }

    juce::MessageManager::callAsync ([safe = safeThis, available, previous, usbWasSelected]
    {
        if (auto* component = safe.getComponent())
            component->applyNativeUsbMidiAvailability (available, previous, usbWasSelected);
    });
}

void MainComponent::applyNativeUsbMidiAvailability (bool available, bool previous, bool usbWasSelected)
{
    // Two connection threads can report in one order and reach the flags in the other, which
    // would leave the older report in force. The controller's state now is the one that holds.
    const auto current = bridgeWebController.isNativeUsbMidiActive();
    nativeUsbMidiAvailable.exchange (current);

    {
        const std::lock_guard<std::mutex> lock (modeFlagLock);

        if (! usbWasSelected || ! usbModeSelected.load())
            return;

        usbModeActive.exchange (current);
    }

    // Only a rising edge that still holds reconnects the surface (what is closed or gone; a
    // working port stays open); an overtaken report does not.
    if (available && current && ! previous)
    {
        reconnectSurfaceMidi();

        // A surface that announces its link is often not listed yet; a second try catches it.
        // A surface that is open by then is left alone, or what it sends meanwhile would be lost.
        surfaceReconnectDelay.callAfter (750, [this]
        {
            if (surfaceMidiDeviceManager.shouldReconnect())
                reconnectSurfaceMidi();
        });
    }

    updateConnectionModeLabel();
}

//==============================================================================
void MainComponent::startBridge()
{
    if (bridgeRunning)
        return;

    juce::String error;

    if (! bridgeWebController.start (error))
    {
        showControlPageUrl ("Unavailable (" + error + ")");
        return;
    }

    bridgeRunning = true;
    showControlPageUrl (bridgeWebController.getControlUrl());
    ensureWindowsFirewallAccess();
}

void MainComponent::ensureWindowsFirewallAccess()
{
    firewallAccess.ensureAccess();
}

void MainComponent::restartBridge()
{
    if (bridgeRestartInProgress)
        return;

    bridgeRestartInProgress = true;
    midiConnectionPanel.setResetEnabled (false);
    midiPassThrough.releaseHeldMessages();
    showControlPageUrl ("Resetting...");

    stopBridge();
    startBridge();

    midiConnectionPanel.setResetEnabled (true);
    bridgeRestartInProgress = false;
}

void MainComponent::stopBridge()
{
    if (! bridgeRunning)
        return;

    bridgeWebController.stop();
    bridgeRunning = false;
}

void MainComponent::startVersionCheck()
{
    if (versionCheckInProgress.exchange (true))
        return;

    if (versionCheckThread.joinable())
        versionCheckThread.join();

    versionCheckThread = std::thread ([safe = safeThis, origin = updateOrigin, cancelled = &versionCheckCancelled]
    {
        // The flag is a member: the destructor sets it and joins this thread before it goes.
        const auto result = corvanta::ui::VersionCheck::checkForUpdate (origin, *cancelled);

        juce::MessageManager::callAsync ([safe, result]
        {
            if (auto* component = safe.getComponent())
            {
                component->versionCheckInProgress = false;

                if (result.updateAvailable)
                    component->updateAvailablePanel.setVersions (result.installedVersion, result.latestVersion);
            }
        });
    });
}

void MainComponent::handleClientsChanged (bool)
{
    // Sessions opening and closing on two threads can report in the other order than they
    // happened, so the value reported is not taken: the server's count, read on the message
    // thread, is what holds.
    juce::MessageManager::callAsync ([safe = safeThis]
    {
        if (auto* component = safe.getComponent())
        {
            component->webClientConnected.exchange (component->bridgeWebController.hasOpenSessions());
            component->updateConnectionModeLabel();
        }
    });
}

void MainComponent::showControlPageUrl (const juce::String& text)
{
    midiConnectionPanel.setControlPageUrl (text);
}

void MainComponent::showConnectionStatus (const juce::String& text)
{
    midiConnectionPanel.setStatusText (text);
}

//==============================================================================
void MainComponent::loadFeedbackPalette()
{
    auto& settings = feedbackAppearanceSettings;
    auto& panel = midiConnectionPanel;

    panel.setOverallIntensity (juce::jlimit (0, 100, settings.getOverallFeedbackIntensity()));
    panel.setPaletteVelocity (juce::jlimit (0, 127, settings.getFeedbackPaletteVelocity()));
    reloadFeedbackSwitches();
    panel.setVisualFeedbackLength (juce::jlimit (10, 100, settings.getVisualFeedbackLengthMs()));
    panel.setVisualFeedbackButtons (settings.getVisualFeedbackButtons());
    panel.setVisualFeedbackKnobs (settings.getVisualFeedbackKnobs());
    panel.setVisualFeedbackFaders (settings.getVisualFeedbackFaders());
    panel.setVisualFeedbackBar (settings.getVisualFeedbackBar());
}

void MainComponent::reloadFeedbackSwitches()
{
    // A switched-off feedback shows 0 and keeps its stored intensity for when it comes back on.
    auto& settings = feedbackAppearanceSettings;
    midiConnectionPanel.setHapticIntensity (settings.getHapticFeedbackEnabled() ? juce::jlimit (0, 100, settings.getHapticIntensity()) : 0);
    midiConnectionPanel.setVisualIntensity (settings.getVisualFeedbackEnabled() ? juce::jlimit (0, 100, settings.getVisualFeedbackIntensity()) : 0);
}

void MainComponent::connectFeedbackPalette()
{
    auto& settings = feedbackAppearanceSettings;
    auto& panel = midiConnectionPanel;

    panel.onOverallIntensityChanged = [&settings] (int value) { settings.setOverallFeedbackIntensity (value); };
    panel.onPaletteVelocityChanged = [&settings] (int value) { settings.setFeedbackPaletteVelocity (value); };
    panel.onHapticIntensityChanged = [&settings] (int value)
    {
        settings.setHapticIntensity (value);
        settings.setHapticFeedbackEnabled (value > 0);
    };
    panel.onVisualIntensityChanged = [&settings] (int value)
    {
        settings.setVisualFeedbackIntensity (value);
        settings.setVisualFeedbackEnabled (value > 0);
    };
    panel.onVisualFeedbackLengthChanged = [&settings] (int value) { settings.setVisualFeedbackLengthMs (value); };
    panel.onVisualFeedbackButtonsChanged = [&settings] (bool enabled) { settings.setVisualFeedbackButtons (enabled); };
    panel.onVisualFeedbackKnobsChanged = [&settings] (bool enabled) { settings.setVisualFeedbackKnobs (enabled); };
    panel.onVisualFeedbackFadersChanged = [&settings] (bool enabled) { settings.setVisualFeedbackFaders (enabled); };
    panel.onVisualFeedbackBarChanged = [&settings] (bool enabled) { settings.setVisualFeedbackBar (enabled); };
}

void MainComponent::applyFeedbackSettings()
{
    bridgeWebController.clearFeedback();
    loadFeedbackPalette();
    refreshMidiDeviceLists();
}

void MainComponent::showFactoryResetConfirmation()
{
    factoryResetConfirmationPanel.show();
}

void MainComponent::performFactoryReset()
{
    // Device choices, connection mode, dialog folders and window bounds are kept.
    webControlSettings.clearStoredControls();
    webInterfaceSettings.reset();
    feedbackAppearanceSettings.reset();
    applyFeedbackSettings();
}
