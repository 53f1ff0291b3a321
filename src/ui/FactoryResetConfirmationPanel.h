#pragma once

#include "OverlayPanel.h"

namespace corvanta::ui
{
/** Asks before the controls, colours and feedback settings go back to their defaults. */
class FactoryResetConfirmationPanel : public OverlayPanel
{
public:
    FactoryResetConfirmationPanel();

    /** Called after Restore or Return, once the panel is hidden. */
    std::function<void()> onRestore;

private:
    juce::Rectangle<int> layOutBox (int width, int height) override;
    void confirm() override;
};
} // namespace corvanta::ui
