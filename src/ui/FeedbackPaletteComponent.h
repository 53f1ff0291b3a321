#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace corvanta::ui
{
/** The swatch colour for a palette value and an intensity: grey for palette value 0, otherwise
    the grey blended towards the hue (value - 1) / 127 at brightness 0.92 by the intensity (0..100). */
juce::Colour paletteColour (int paletteValue, int intensity);

/** Five sliders and four toggles that set how the control pages show the arranger's feedback,
    with a swatch of the chosen colour. Values pushed in by the owner never report back; only the
    user's own moves and clicks call the callbacks.
*/
class FeedbackPaletteComponent : public juce::Component
{
public:
    FeedbackPaletteComponent();

    void setPaletteVelocity (int value);
    void setOverallIntensity (int value);
    void setHapticIntensity (int value);
    void setVisualIntensity (int value);
    void setVisualFeedbackLength (int value);
    void setVisualFeedbackButtons (bool enabled);
    void setVisualFeedbackKnobs (bool enabled);
    void setVisualFeedbackFaders (bool enabled);
    void setVisualFeedbackBar (bool enabled);

    int getPaletteVelocity() const;
    int getOverallIntensity() const;
    int getHapticIntensity() const;
    int getVisualIntensity() const;
    int getVisualFeedbackLength() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::function<void (int)> onOverallIntensityChanged;
    std::function<void (int)> onPaletteVelocityChanged;
    std::function<void (int)> onHapticIntensityChanged;
    std::function<void (int)> onVisualIntensityChanged;
    std::function<void (int)> onVisualFeedbackLengthChanged;
    std::function<void (bool)> onVisualFeedbackButtonsChanged;
    std::function<void (bool)> onVisualFeedbackKnobsChanged;
    std::function<void (bool)> onVisualFeedbackFadersChanged;
    std::function<void (bool)> onVisualFeedbackBarChanged;

    static constexpr int rowCount = 5;

    juce::Rectangle<int> getSwatchArea() const { return swatchArea; }

private:
    void setSliderValue (juce::Slider& slider, int value);
    juce::String valueText (int row) const;

    juce::Slider paletteVelocitySlider, overallIntensitySlider, hapticIntensitySlider, visualIntensitySlider, visualFeedbackLengthSlider;
    juce::ToggleButton buttonsToggle { "Buttons" }, knobsToggle { "Knobs" }, fadersToggle { "Faders" }, barToggle { "Bar" };

    juce::Rectangle<int> swatchArea;
    std::array<juce::Rectangle<int>, rowCount> captionAreas, valueAreas;

    std::array<juce::Slider*, rowCount> sliders() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackPaletteComponent)
};
} // namespace corvanta::ui
