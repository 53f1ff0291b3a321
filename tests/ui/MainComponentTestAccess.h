#pragma once

#include "ui/MainComponent.h"

/** The main component's inner state, for checks that have no window to look at yet. */
struct MainComponentTestAccess
{
    static corvanta::web::BridgeWebController& bridge (MainComponent& component) { return component.bridgeWebController; }
    static juce::String controlPageText (const MainComponent& component) { return component.midiConnectionPanel.getControlPageLabelText(); }
    static juce::String statusText (const MainComponent& component) { return component.midiConnectionPanel.getStatusLabelText(); }
    static bool usbModeActive (const MainComponent& component) { return component.usbModeActive.load(); }
    static bool webClientConnected (const MainComponent& component) { return component.webClientConnected.load(); }
    static const corvanta::ui::UpdateAvailablePanel& updatePanel (const MainComponent& component) { return component.updateAvailablePanel; }
    static void setUpdateOrigin (MainComponent& component, const juce::String& origin) { component.updateOrigin = origin; }
    static corvanta::ui::MidiConnectionPanel& panel (MainComponent& component) { return component.midiConnectionPanel; }
    static void performFactoryReset (MainComponent& component) { component.performFactoryReset(); }
    static void applyFeedbackSettings (MainComponent& component) { component.applyFeedbackSettings(); }

    /** As if a connection thread delivered a report late. */
    static void reportClients (MainComponent& component, bool anyPageConnected) { component.handleClientsChanged (anyPageConnected); }
    static void reportNativeUsbMidi (MainComponent& component, bool available) { component.handleNativeUsbMidiAvailability (available); }
};
