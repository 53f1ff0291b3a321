#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvanta::test
{
/** What the test display shows, read straight from the X server. */
struct ScreenCapture
{
    /** The whole screen of the display in DISPLAY, or the null image when it cannot be read. */
    static juce::Image captureScreen();

    static bool savePng (const juce::Image& image, const juce::File& file);

    /** Where tests keep pictures for people to look at: test-artefacts in the build tree. */
    static juce::File getArtefactFolder();

    /** How many pixels differ by more than the tolerance in some colour channel; every pixel
        when the sizes differ. */
    static int countDifferentPixels (const juce::Image& first, const juce::Image& second, int tolerance);
};
} // namespace corvanta::test
