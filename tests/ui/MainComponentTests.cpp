/*
 * Checks the main component's static layout arithmetic without building a component: the transform
 * that scales and centres the panel for several window sizes, and the inset area left after the
 * margin.
 */
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

TEST (MainComponent, ScalesThePanelIntoTheInsetAndCentresIt)
{
    struct Case
    {
        int width, height;
        float scale, topLeftX, topLeftY;
    };

    // For 1016 x 676 the inset is exactly 1000 x 660, so the scale is 1. For 2016 wide the scale
    // stays 1 and x centres: 8 + (2000 - 1000) / 2 = 508. For 760 x 502 the inset is 744 x 486,
    // and height limits the scale to 486 / 660. The expected corner is 8 times the scale plus half
    // the width left over by the scaled 1000-wide panel.
    const Case cases[] = {
        { 1016, 676, 1.0f, 8.0f, 8.0f },
        { 2016, 676, 1.0f, 508.0f, 8.0f },
        { 516, 346, 0.5f, 4.0f, 4.0f },
        { 760, 502, 486.0f / 660.0f, 8.0f * 486.0f / 660.0f + (744.0f - 1000.0f * 486.0f / 660.0f) / 2.0f, 8.0f * 486.0f / 660.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        const auto transform = MainComponent::getPanelTransform (c.width, c.height);

        EXPECT_NEAR (transform.mat00, c.scale, 1.0e-5f);
        EXPECT_NEAR (transform.mat11, c.scale, 1.0e-5f);

        // The panel sits at (8, 8) before the transform, which moves its position too.
        auto x = 8.0f, y = 8.0f;
        transform.transformPoint (x, y);
        EXPECT_NEAR (x, c.topLeftX, 1.0e-3f);
        EXPECT_NEAR (y, c.topLeftY, 1.0e-3f);
    }
}

TEST (MainComponent, InsetAreaNeverGoesNegative)
{
    EXPECT_EQ (MainComponent::getInsetArea (1016, 676), juce::Rectangle<float> (8.0f, 8.0f, 1000.0f, 660.0f));
    // A window smaller than twice the margin keeps the inset at (8, 8) but clamps its size to
    // zero.
    EXPECT_EQ (MainComponent::getInsetArea (10, 4), juce::Rectangle<float> (8.0f, 8.0f, 0.0f, 0.0f));
}
