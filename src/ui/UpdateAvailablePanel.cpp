/*
 * Fills the shared overlay with update wording: Cancel only hides, while Download and Return hide
 * and then run onDownload if it is set.
 */
#include "UpdateAvailablePanel.h"

namespace corvanta::ui
{
UpdateAvailablePanel::UpdateAvailablePanel()
    : OverlayPanel ({ "Update Available", 30.0f, juce::Colours::white, 0xb8, "Cancel", "Download" })
{
    firstButton.onClick = [this] { hide(); };
    // Hides before confirm, so onDownload runs with the panel already gone, in the same order
    // Return uses.
    secondButton.onClick = [this]
    {
        hide();
        confirm();
    };
}

void UpdateAvailablePanel::setVersions (const juce::String& installedVersion, const juce::String& latestVersion)
{
    setMessageText ("Installed version: " + installedVersion + "\nLatest version: " + latestVersion
                    + "\n\nA newer version of Corvanta is available.");
    show();
}

void UpdateAvailablePanel::confirm()
{
    if (onDownload)
        onDownload();
}

juce::Rectangle<int> UpdateAvailablePanel::layOutBox (int width, int height)
{
    // Centres a 460 x 248 box and places the children relative to its corner; in a 1000 x 600
    // panel the box starts at 270,176.
    const juce::Rectangle<int> box ((width - 460) / 2, (height - 248) / 2, 460, 248);
    const auto origin = box.getPosition();

    titleLabel.setBounds (juce::Rectangle<int> (28, 28, 404, 34) + origin);
    messageLabel.setBounds (juce::Rectangle<int> (28, 74, 404, 88) + origin);
    firstButton.setBounds (juce::Rectangle<int> (87, 188, 136, 32) + origin);
    secondButton.setBounds (juce::Rectangle<int> (237, 188, 136, 32) + origin);

    return box;
}
} // namespace corvanta::ui
