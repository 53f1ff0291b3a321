#pragma once

#include "ui/MainComponent.h"

/** The main component's inner state, for checks that have no window to look at yet. */
struct MainComponentTestAccess
{
    static corvanta::web::BridgeWebController& bridge (MainComponent& component) { return component.bridgeWebController; }
    static juce::String controlPageText (const MainComponent& component) { return component.controlPageText; }
    static juce::String statusText (const MainComponent& component) { return component.connectionStatusText; }
    static bool usbModeActive (const MainComponent& component) { return component.usbModeActive.load(); }
    static bool webClientConnected (const MainComponent& component) { return component.webClientConnected.load(); }
    static juce::String updateAvailableText (const MainComponent& component) { return component.updateAvailableText; }
    static void setUpdateOrigin (MainComponent& component, const juce::String& origin) { component.updateOrigin = origin; }

    /** As if a connection thread delivered a report late. */
    static void reportClients (MainComponent& component, bool anyPageConnected) { component.handleClientsChanged (anyPageConnected); }
    static void reportNativeUsbMidi (MainComponent& component, bool available) { component.handleNativeUsbMidiAvailability (available); }
};
