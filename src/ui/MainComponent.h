#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The main window's content: lays the control panel out at any size and owns the program's parts. */
class MainComponent final : public juce::Component,
                            private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Where the 1000 x 660 panel goes inside a component of the given size: scaled to fit
        inside an 8-pixel margin and centred in the space left over. */
    static juce::AffineTransform getPanelTransform (int width, int height);

    /** The area inside the 8-pixel margin, in which the panel and its frame lie. */
    static juce::Rectangle<float> getInsetArea (int width, int height);

    static constexpr int panelWidth = 1000;
    static constexpr int panelHeight = 660;
    static constexpr int margin = 8;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
