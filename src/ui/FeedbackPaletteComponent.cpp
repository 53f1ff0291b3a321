/*
 * A panel of five labelled sliders and four toggles for feedback settings, with a swatch that
 * previews the palette value at the overall intensity. Setters push values in without
 * notification, clamp them to each slider's range and repaint. Only the user's actions reach the
 * callbacks, through the handlers the constructor installs. paint draws the swatch and each row's
 * caption and value text into areas computed by resized.
 */
#include "FeedbackPaletteComponent.h"

namespace corvanta::ui
{
namespace
{
// Indexed by row in the order sliders() returns, which is also the order paint and resized use.
const char* const rowCaptions[] = { "Color Palette", "Color Intensity", "Haptic Intensity", "Visual Feedback Intensity", "Visual Feedback Length" };
// Row 0 shows a bare number, the intensities show a percentage and the length shows milliseconds.
const char* const rowSuffixes[] = { "", "%", "%", "%", " ms" };

constexpr juce::uint32 textColour = 0xffcccccc;
constexpr juce::uint32 accentColour = 0xff76aee8;

// There is no text box because paint draws the value at the right of each row. A step of 1 keeps
// every value whole.
void configurePaletteSlider (juce::Slider& slider, int maximum, int initialValue, const juce::String& suffix)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, (double) maximum, 1.0);
    slider.setValue ((double) initialValue, juce::dontSendNotification);
    slider.setColour (juce::Slider::trackColourId, juce::Colour (accentColour));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (textColour));
    slider.setTextValueSuffix (suffix);
}

// The handler holds references to the toggle and to the callback member, so a callback assigned
// later is still the one called.
void connectToggle (juce::ToggleButton& toggle, std::function<void (bool)>& callback)
{
    toggle.setToggleState (false, juce::dontSendNotification);
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (textColour));
    toggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (accentColour));
    toggle.onClick = [&toggle, &callback]
    {
        if (callback)
            callback (toggle.getToggleState());
    };
}
} // namespace

juce::Colour paletteColour (int paletteValue, int intensity)
{
    const juce::Colour grey (0xff464646);

    // Palette value 0 means no colour: plain grey, whatever the intensity.
    if (paletteValue == 0)
        return grey;

    // Values 1..127 map to hues 0..126/127. Example: value 64 gives hue 63/127, about 0.5.
    const auto hue = juce::Colour ((float) (paletteValue - 1) / 127.0f, 1.0f, 0.92f, (juce::uint8) 255);
    // The intensity is clamped to 0..100 and used as the blend fraction. Example: 50 gives a
    // colour halfway between the grey and the hue.
    return grey.interpolatedWith (hue, (float) juce::jlimit (0, 100, intensity) / 100.0f);
}

FeedbackPaletteComponent::FeedbackPaletteComponent()
{
    configurePaletteSlider (paletteVelocitySlider, 127, 1, rowSuffixes[0]);
    configurePaletteSlider (overallIntensitySlider, 100, 50, rowSuffixes[1]);
    configurePaletteSlider (hapticIntensitySlider, 100, 50, rowSuffixes[2]);
    configurePaletteSlider (visualIntensitySlider, 100, 0, rowSuffixes[3]);
    configurePaletteSlider (visualFeedbackLengthSlider, 100, 10, rowSuffixes[4]);
    // The range is narrowed after configurePaletteSlider, and the initial value 10 already lies
    // inside it.
    visualFeedbackLengthSlider.setRange (10.0, 100.0, 1.0);

    const std::pair<juce::Slider*, std::function<void (int)>*> sliderCallbacks[] = {
        { &paletteVelocitySlider, &onPaletteVelocityChanged },
        { &overallIntensitySlider, &onOverallIntensityChanged },
        { &hapticIntensitySlider, &onHapticIntensityChanged },
        { &visualIntensitySlider, &onVisualIntensityChanged },
        { &visualFeedbackLengthSlider, &onVisualFeedbackLengthChanged },
    };

    for (auto& [slider, callback] : sliderCallbacks)
    {
        // Setters pass no notification, so this runs only for the user's own moves.
        slider->onValueChange = [this, slider = slider, callback = callback]
        {
            // The callback member is read through its pointer when the slider moves, so a callback
            // assigned after construction is the one that runs; repaint then refreshes the swatch
            // and the value text.
            if (*callback)
                (*callback) ((int) slider->getValue());

            repaint();
        };
    }

    connectToggle (buttonsToggle, onVisualFeedbackButtonsChanged);
    connectToggle (knobsToggle, onVisualFeedbackKnobsChanged);
    connectToggle (fadersToggle, onVisualFeedbackFadersChanged);
    connectToggle (barToggle, onVisualFeedbackBarChanged);

    for (auto* slider : sliders())
        addAndMakeVisible (*slider);

    for (auto* toggle : { &buttonsToggle, &knobsToggle, &fadersToggle, &barToggle })
        addAndMakeVisible (*toggle);
}

// Returns the sliders in row order, which valueText and resized index by row.
std::array<juce::Slider*, FeedbackPaletteComponent::rowCount> FeedbackPaletteComponent::sliders() const
{
    auto& self = const_cast<FeedbackPaletteComponent&> (*this);
    return { &self.paletteVelocitySlider, &self.overallIntensitySlider, &self.hapticIntensitySlider,
             &self.visualIntensitySlider, &self.visualFeedbackLengthSlider };
}

void FeedbackPaletteComponent::setSliderValue (juce::Slider& slider, int value)
{
    // Clamps to the slider's own range, so a length of 5 becomes 10, and sends no notification, so
    // no callback fires.
    slider.setValue (juce::jlimit ((int) slider.getMinimum(), (int) slider.getMaximum(), value), juce::dontSendNotification);
    repaint();
}

void FeedbackPaletteComponent::setPaletteVelocity (int value) { setSliderValue (paletteVelocitySlider, value); }
void FeedbackPaletteComponent::setOverallIntensity (int value) { setSliderValue (overallIntensitySlider, value); }
void FeedbackPaletteComponent::setHapticIntensity (int value) { setSliderValue (hapticIntensitySlider, value); }
void FeedbackPaletteComponent::setVisualIntensity (int value) { setSliderValue (visualIntensitySlider, value); }
void FeedbackPaletteComponent::setVisualFeedbackLength (int value) { setSliderValue (visualFeedbackLengthSlider, value); }

void FeedbackPaletteComponent::setVisualFeedbackButtons (bool enabled)
{
    // Set silently, so a value pushed in does not call onVisualFeedbackButtonsChanged back.
    buttonsToggle.setToggleState (enabled, juce::dontSendNotification);
    repaint();
}

void FeedbackPaletteComponent::setVisualFeedbackKnobs (bool enabled)
{
    knobsToggle.setToggleState (enabled, juce::dontSendNotification);
    repaint();
}

void FeedbackPaletteComponent::setVisualFeedbackFaders (bool enabled)
{
    fadersToggle.setToggleState (enabled, juce::dontSendNotification);
    repaint();
}

void FeedbackPaletteComponent::setVisualFeedbackBar (bool enabled)
{
    barToggle.setToggleState (enabled, juce::dontSendNotification);
    repaint();
}

// The cast drops nothing, because the slider steps keep every value whole.
int FeedbackPaletteComponent::getPaletteVelocity() const { return (int) paletteVelocitySlider.getValue(); }
int FeedbackPaletteComponent::getOverallIntensity() const { return (int) overallIntensitySlider.getValue(); }
int FeedbackPaletteComponent::getHapticIntensity() const { return (int) hapticIntensitySlider.getValue(); }
int FeedbackPaletteComponent::getVisualIntensity() const { return (int) visualIntensitySlider.getValue(); }
int FeedbackPaletteComponent::getVisualFeedbackLength() const { return (int) visualFeedbackLengthSlider.getValue(); }

juce::String FeedbackPaletteComponent::valueText (int row) const
{
    // Example: row 4 at 40 gives "40 ms", and row 0 at 12 gives "12".
    return juce::String ((int) sliders()[(size_t) row]->getValue()) + rowSuffixes[row];
}

void FeedbackPaletteComponent::paint (juce::Graphics& g)
{
    // The swatch reflects only the palette value and the overall intensity, not the haptic or
    // visual intensity.
    g.setColour (paletteColour (getPaletteVelocity(), getOverallIntensity()));
    g.fillRect (swatchArea);

    g.setColour (juce::Colour (0xff050505));
    g.drawRect (swatchArea.toFloat(), 1.0f);

    g.setColour (juce::Colour (textColour));
    g.setFont (juce::Font (14.0f));

    for (int row = 0; row < rowCount; ++row)
    {
        g.drawText (rowCaptions[row], captionAreas[(size_t) row], juce::Justification::centredLeft, true);
        g.drawText (valueText (row), valueAreas[(size_t) row], juce::Justification::centredRight, true);
    }
}

void FeedbackPaletteComponent::resized()
{
    // Leaves a 4-pixel margin above and below.
    auto area = juce::Rectangle<int> (0, 4, juce::jmax (0, getWidth()), juce::jmax (0, getHeight() - 8));

    // A 136-pixel square, centred in a 170-wide left column.
    swatchArea = juce::Rectangle<int> (136, 136).withCentre (area.removeFromLeft (170).getCentre());
    area.removeFromLeft (20);

    auto sliderList = sliders();

    for (size_t row = 0; row < (size_t) rowCount; ++row)
    {
        // Each row is 21 high: the caption takes 190, then a 10 gap, the value 56 at the right,
        // another 10 gap, and the slider in the middle less a pixel at top and bottom. Five rows
        // take 105 pixels.
        auto rowArea = area.removeFromTop (21);
        captionAreas[row] = rowArea.removeFromLeft (190);
        rowArea.removeFromLeft (10);
        valueAreas[row] = rowArea.removeFromRight (56);
        rowArea.removeFromRight (10);
        sliderList[row]->setBounds (rowArea.reduced (0, 1));
    }

    auto toggleRow = area.removeFromTop (28);
    // An indent of 190 + 10 starts the toggles in line with the sliders.
    toggleRow.removeFromLeft (200);
    // Integer quarters, with the last toggle taking the remainder. Example: a 403-pixel row gives
    // 100, 100, 100 and 103.
    const auto quarter = toggleRow.getWidth() / 4;

    buttonsToggle.setBounds (toggleRow.removeFromLeft (quarter));
    knobsToggle.setBounds (toggleRow.removeFromLeft (quarter));
    fadersToggle.setBounds (toggleRow.removeFromLeft (quarter));
    barToggle.setBounds (toggleRow);
}
} // namespace corvanta::ui
