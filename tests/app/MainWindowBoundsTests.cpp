/*
 * Checks the pure choice of main-window bounds from the screen's user area and any stored bounds,
 * one table row per case, with each failing row named by SCOPED_TRACE.
 */
#include "app/CorvantaApplication.h"

#include <gtest/gtest.h>

TEST (MainWindowBounds, FitsStoredOrDefaultBoundsIntoTheUserArea)
{
    using Rect = juce::Rectangle<int>;

    struct Case
    {
        const char* name;
        Rect userArea;
        // Empty for a first start, when nothing has been stored yet.
        std::optional<Rect> stored;
        Rect expected;
    };

    // Without stored bounds the 1000 x 660 default is centred, so in 1920 x 1040 it sits at ((1920
    // - 1000) / 2, (1040 - 660) / 2) = (460, 190). Every expected height is 0.66 of its width,
    // rounded down: 761 gives 502, 882 gives 582.
    const Case cases[] = {
        { "first start, 1920 x 1040", { 0, 0, 1920, 1040 }, std::nullopt, { 460, 190, 1000, 660 } },
        { "first start, 1366 x 728", { 0, 0, 1366, 728 }, std::nullopt, { 242, 73, 882, 582 } },
        { "first start, 1280 x 1024", { 0, 0, 1280, 1024 }, std::nullopt, { 140, 182, 1000, 660 } },
        { "too narrow", { 0, 0, 1920, 1040 }, Rect (100, 100, 500, 400), { 100, 100, 761, 502 } },
        { "too wide", { 0, 0, 3840, 2100 }, Rect (0, 0, 3000, 2000), { 0, 0, 2400, 1584 } },
        { "above and left of the area", { 0, 0, 1280, 1024 }, Rect (-50, -20, 500, 400), { 0, 0, 761, 502 } },
        { "past the right and bottom edges", { 0, 0, 1280, 1024 }, Rect (900, 800, 1000, 660), { 280, 364, 1000, 660 } },
        { "the height follows the width", { 0, 0, 1920, 1040 }, Rect (10, 10, 1000, 300), { 10, 10, 1000, 660 } },
        { "area not at the origin", { 100, 50, 1920, 1040 }, Rect (0, 0, 1000, 660), { 100, 50, 1000, 660 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (CorvantaApplication::MainWindow::chooseWindowBounds (c.userArea, c.stored), c.expected);
    }
}
