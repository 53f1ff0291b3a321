#pragma once

#include "OverlayPanel.h"

namespace corvanta::ui
{
/** What the program is, its version and its maker. */
class AboutPanel : public OverlayPanel
{
public:
    AboutPanel();

    static juce::String getAboutText();

private:
    juce::Rectangle<int> layOutBox (int width, int height) override;
};
} // namespace corvanta::ui
