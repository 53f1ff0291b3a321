/*
 * Checks the feedback palette panel in four ways: where its slider rows, four toggles and swatch
 * sit at a fixed panel size; the swatch colour computed from a palette value and an intensity;
 * that setters clamp their values without firing callbacks; and that a user's slider move or click
 * fires one callback with the new value.
 */
#include "ui/FeedbackPaletteComponent.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

using corvanta::ui::FeedbackPaletteComponent;

namespace
{
// Sliders are the first children, one per row, so a row number is also their child index; the cast
// assumes that child is a slider.
juce::Slider& slider (FeedbackPaletteComponent& palette, int row)
{
    return *dynamic_cast<juce::Slider*> (palette.getChildComponent (row));
}

// The toggles follow the sliders, so their child indices start at rowCount.
juce::ToggleButton& toggle (FeedbackPaletteComponent& palette, int index)
{
    return *dynamic_cast<juce::ToggleButton*> (palette.getChildComponent (FeedbackPaletteComponent::rowCount + index));
}
} // namespace

TEST (FeedbackPaletteComponent, EveryChildLiesAtItsPlaceInThePanel)
{
    FeedbackPaletteComponent palette;
    palette.setSize (952, 146);
    ASSERT_EQ (palette.getNumChildComponents(), 9);

    EXPECT_EQ (palette.getSwatchArea(), juce::Rectangle<int> (17, 5, 136, 136));

    for (int row = 0; row < FeedbackPaletteComponent::rowCount; ++row)
    {
        SCOPED_TRACE (row);
        // Rows are 21 pixels apart from y = 4, each inset by one pixel and 19 tall, so row 4 spans
        // 89 to 108, just above the toggles at 109.
        EXPECT_EQ (slider (palette, row).getBounds(), juce::Rectangle<int> (390, 4 + 21 * row + 1, 496, 19));
    }

    // The four toggles are 140 wide from x = 390; the last is 142 so the row ends at the panel's
    // right edge, 952.
    const juce::Rectangle<int> toggles[] = { { 390, 109, 140, 28 }, { 530, 109, 140, 28 }, { 670, 109, 140, 28 }, { 810, 109, 142, 28 } };
    const char* names[] = { "Buttons", "Knobs", "Faders", "Bar" };

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (toggle (palette, i).getBounds(), toggles[i]);
        EXPECT_EQ (toggle (palette, i).getButtonText(), names[i]);
    }
}

TEST (FeedbackPaletteComponent, SwatchColourFollowsThePaletteValueAndIntensity)
{
    const juce::Colour grey (0xff464646);
    // Hue 0 at saturation 1 and brightness 0.92 gives 0.92 × 255 ≈ 235, the 0xeb checked at the
    // end.
    const auto red = juce::Colour (0.0f, 1.0f, 0.92f, (juce::uint8) 255);

    struct Case
    {
        int paletteValue, intensity;
        juce::Colour expected;
    };

    // A palette value of 0, or an intensity of 0 or below, gives grey. Intensity above 100 counts
    // as 100, and values in between mix grey toward the hue, 50 being halfway. Values 1 to 127
    // give hue (value − 1) / 127, so 64 is 63/127 and 127 stops just short of a full turn.
    const Case cases[] = {
        { 0, 100, grey },
        { 0, 0, grey },
        { 1, 100, red },
        { 1, 0, grey },
        { 1, 150, red },
        { 1, -20, grey },
        { 1, 50, grey.interpolatedWith (red, 0.5f) },
        { 64, 100, juce::Colour (63.0f / 127.0f, 1.0f, 0.92f, (juce::uint8) 255) },
        { 127, 100, juce::Colour (126.0f / 127.0f, 1.0f, 0.92f, (juce::uint8) 255) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.paletteValue) + " at " + juce::String (c.intensity));
        EXPECT_EQ (corvanta::ui::paletteColour (c.paletteValue, c.intensity), c.expected);
    }

    EXPECT_EQ (red, juce::Colour (0xffeb0000));
    EXPECT_NE (corvanta::ui::paletteColour (127, 100), red) << "126/127 of the way round is just short of red";
}

TEST (FeedbackPaletteComponent, SettersClampAndNeverReport)
{
    FeedbackPaletteComponent palette;
    int reports = 0;
    palette.onPaletteVelocityChanged = palette.onOverallIntensityChanged = palette.onHapticIntensityChanged
        = palette.onVisualIntensityChanged = palette.onVisualFeedbackLengthChanged = [&reports] (int) { ++reports; };
    palette.onVisualFeedbackButtonsChanged = palette.onVisualFeedbackKnobsChanged = palette.onVisualFeedbackFadersChanged
        = palette.onVisualFeedbackBarChanged = [&reports] (bool) { ++reports; };

    // These are the values before any setter runs.
    EXPECT_EQ (palette.getPaletteVelocity(), 1);
    EXPECT_EQ (palette.getOverallIntensity(), 50);
    EXPECT_EQ (palette.getHapticIntensity(), 50);
    EXPECT_EQ (palette.getVisualIntensity(), 0);
    EXPECT_EQ (palette.getVisualFeedbackLength(), 10);

    palette.setPaletteVelocity (-3);
    palette.setOverallIntensity (250);
    palette.setHapticIntensity (40);
    palette.setVisualIntensity (101);
    // Length has a floor of 10, so 5 reads back as 10; its ceiling of 100 is checked below.
    palette.setVisualFeedbackLength (5);
    palette.setVisualFeedbackButtons (true);
    palette.setVisualFeedbackBar (true);

    EXPECT_EQ (palette.getPaletteVelocity(), 0);
    EXPECT_EQ (palette.getOverallIntensity(), 100);
    EXPECT_EQ (palette.getHapticIntensity(), 40);
    EXPECT_EQ (palette.getVisualIntensity(), 100);
    EXPECT_EQ (palette.getVisualFeedbackLength(), 10);
    EXPECT_TRUE (toggle (palette, 0).getToggleState());
    EXPECT_FALSE (toggle (palette, 1).getToggleState());

    palette.setVisualFeedbackLength (250);
    EXPECT_EQ (palette.getVisualFeedbackLength(), 100);

    // Running the loop also catches any callback a setter might post instead of calling at once.
    corvanta::test::runMessageLoopFor (20);
    EXPECT_EQ (reports, 0);
}

TEST (FeedbackPaletteComponent, TheUsersMovesAndClicksReportTheNewValue)
{
    FeedbackPaletteComponent palette;
    std::vector<int> hapticValues;
    std::vector<bool> knobStates;
    palette.onHapticIntensityChanged = [&hapticValues] (int value) { hapticValues.push_back (value); };
    palette.onVisualFeedbackKnobsChanged = [&knobStates] (bool enabled) { knobStates.push_back (enabled); };

    // What a drag does: the value changes with a notification.
    slider (palette, 2).setValue (73.0, juce::sendNotificationSync);
    // triggerClick delivers its click through the message loop, so the loop runs before the knob
    // toggle's report is looked for.
    toggle (palette, 1).triggerClick();
    corvanta::test::runMessageLoopFor (50);

    // There is exactly one report each, from the slider's notification and from the click.
    EXPECT_EQ (hapticValues, std::vector<int> { 73 });
    EXPECT_EQ (knobStates, std::vector<bool> { true });
}
