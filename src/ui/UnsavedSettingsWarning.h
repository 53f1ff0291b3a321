#pragma once

#include "settings/ManagedPropertiesFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::ui
{
/** A line across the window that stays while the settings store holds changes its file does not
    (a full disk, a folder that refuses writes): it says why, that they hold until the program
    quits, and that the store keeps trying. It goes once the store has written them.
*/
class UnsavedSettingsWarning final : public juce::Component,
                                     private juce::ChangeListener
{
public:
    explicit UnsavedSettingsWarning (settings::ManagedPropertiesFile& store);
    ~UnsavedSettingsWarning() override;

    /** Where it lies in the main panel (MainComponent::panelWidth by panelHeight): in the gap
        between the control-page address and the feedback palette. */
    static inline const juce::Rectangle<int> areaInPanel { 24, 428, 952, 32 };

    /** What it says for the store's reason (ManagedPropertiesFile::getUnsavedReason). */
    static juce::String describe (const juce::String& unsavedReason);

    /** What it says now; empty while it is hidden. */
    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void update();

    settings::ManagedPropertiesFile& store;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnsavedSettingsWarning)
};
} // namespace corvanta::ui
