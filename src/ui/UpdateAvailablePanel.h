#pragma once

#include "OverlayPanel.h"

namespace corvanta::ui
{
/** Tells the user that a newer version exists. */
class UpdateAvailablePanel : public OverlayPanel
{
public:
    UpdateAvailablePanel();

    /** Fills in the installed and the latest version, then shows the panel. */
    void setVersions (const juce::String& installedVersion, const juce::String& latestVersion);

    /** Called after Download or Return, once the panel is hidden. */
    std::function<void()> onDownload;

private:
    juce::Rectangle<int> layOutBox (int width, int height) override;
    void confirm() override;
};
} // namespace corvanta::ui
