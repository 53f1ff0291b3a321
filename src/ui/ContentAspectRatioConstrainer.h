#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::ui
{
/** Keeps the area inside a window's frame at a fixed aspect ratio while the window is resized. */
class ContentAspectRatioConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit ContentAspectRatioConstrainer (double contentAspectRatio);

    /** The window's frame around its content; the next check uses it. */
    void setBorder (juce::BorderSize<int> newBorder);

    void checkBounds (juce::Rectangle<int>& bounds,
                      const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits,
                      bool isStretchingTop,
                      bool isStretchingLeft,
                      bool isStretchingBottom,
                      bool isStretchingRight) override;

private:
    int contentWidthOf (int width) const;
    int contentHeightOf (int height) const;

    double aspectRatio;
    juce::BorderSize<int> border;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentAspectRatioConstrainer)
};
} // namespace corvanta::ui
