/*
 * Lets tests reach the main component's inner members directly: its bridge controller, the panel's
 * label texts, its atomic flags, the update panel and the update origin. It also calls the
 * component's handlers as a button press, timer tick or connection report would. Device boxes and
 * buttons are found by walking the panel's children in order, so the results follow the order in
 * which the panel adds them. Nothing here waits on the message loop; each call acts at once.
 */
#pragma once

#include "ui/MainComponent.h"

/** The main component's inner state, for checks that have no window to look at yet. */
struct MainComponentTestAccess
{
    static corvanta::web::BridgeWebController& bridge (MainComponent& component) { return component.bridgeWebController; }
    static juce::String controlPageText (const MainComponent& component) { return component.midiConnectionPanel.getControlPageLabelText(); }
    static juce::String statusText (const MainComponent& component) { return component.midiConnectionPanel.getStatusLabelText(); }
    /* Both flags are atomics, read with load(). */
    static bool usbModeActive (const MainComponent& component) { return component.usbModeActive.load(); }
    static bool webClientConnected (const MainComponent& component) { return component.webClientConnected.load(); }
    static const corvanta::ui::UpdateAvailablePanel& updatePanel (const MainComponent& component) { return component.updateAvailablePanel; }
    /* Must be set before the message loop runs, because the version check starts after a delay. */
    static void setUpdateOrigin (MainComponent& component, const juce::String& origin) { component.updateOrigin = origin; }
    static corvanta::ui::MidiConnectionPanel& panel (MainComponent& component) { return component.midiConnectionPanel; }
    static void performFactoryReset (MainComponent& component) { component.performFactoryReset(); }
    static void applyFeedbackSettings (MainComponent& component) { component.applyFeedbackSettings(); }

    /** Device box 0 to 3: companion input, companion output, surface input, surface output. */
    static juce::ComboBox* deviceBox (MainComponent& component, int index)
    {
        /* Counts only ComboBox children, in child order. For example, index 2 skips two boxes and
           returns the third. It returns null when there are fewer than index + 1 boxes. */
        int found = 0;

        for (auto* child : component.midiConnectionPanel.getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                if (found++ == index)
                    return box;

        return nullptr;
    }

    static const juce::Image& qrImage (const MainComponent& component) { return component.midiConnectionPanel.getQrCode().getImage(); }

    /** The panel's button with that text, or null. */
    static juce::Button* button (MainComponent& component, const juce::String& text)
    {
        /* Returns the first button whose text matches exactly, so any later button with the same
           text is never reached. */
        for (auto* child : component.midiConnectionPanel.getChildren())
            if (auto* found = dynamic_cast<juce::Button*> (child); found != nullptr && found->getButtonText() == text)
                return found;

        return nullptr;
    }

    /** Keeps the warnings that the component would show in boxes. */
    static void collectWarnings (MainComponent& component, juce::StringArray& warnings)
    {
        /* Replaces the component's warning callback, keeping each warning as "title: text". The
           array is captured by reference, so it must outlive every call of the callback. */
        component.showWarning = [&warnings] (const juce::String& title, const juce::String& text) { warnings.add (title + ": " + text); };
    }

    static void pressRefreshDevices (MainComponent& component) { component.midiConnectionPanel.onRefreshDevices(); }
    /* Runs the timer callback directly, without waiting for the timer. */
    static void pollDevices (MainComponent& component) { component.timerCallback(); }
    /* Calls the panel's reset callback directly, skipping the button, so the button's enabled
       state is not consulted. */
    static void pressReset (MainComponent& component) { component.midiConnectionPanel.onResetConnection(); }

    /** As if a connection thread delivered a report late. */
    static void reportClients (MainComponent& component, bool anyPageConnected) { component.handleClientsChanged (anyPageConnected); }
    static void reportNativeUsbMidi (MainComponent& component, bool available) { component.handleNativeUsbMidiAvailability (available); }
};
