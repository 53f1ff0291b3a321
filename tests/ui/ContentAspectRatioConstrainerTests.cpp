/*
 * Checks that the constrainer bends a proposed window size so the area inside its border keeps a
 * fixed width-to-height ratio, whichever edge or corner is dragged, and that size limits and an
 * empty size take precedence over the ratio.
 */
#include "ui/ContentAspectRatioConstrainer.h"

#include <gtest/gtest.h>

using corvanta::ui::ContentAspectRatioConstrainer;

namespace
{
// One drag: the border around the content, the bounds before and as proposed, which edges are
// moving, and the bounds the constrainer must leave.
struct Drag
{
    const char* name;
    juce::BorderSize<int> border;
    juce::Rectangle<int> previous, proposed;
    bool top, left, bottom, right;
    juce::Rectangle<int> expected;
};
} // namespace

TEST (ContentAspectRatioConstrainer, KeepsTheContentAtItsRatio)
{
    const juce::BorderSize<int> none;
    // At 1000:660, a width of 1100 gives 1100 × 0.66 = 726, and a height of 700 gives 1060.6,
    // rounded to 1061. A dragged left or top edge stays where it was dropped. In the top-left case
    // the right edge stays at 1100, so 1152 wide starts at -52. With the frame, 1016 − 8 − 8 by
    // 699 − 31 − 8 is exactly 1000 by 660, so nothing changes. With no edge flagged, the width is
    // kept.
    const Drag drags[] = {
        { "right edge", none, { 0, 0, 1000, 660 }, { 0, 0, 1100, 660 }, false, false, false, true, { 0, 0, 1100, 726 } },
        { "bottom edge", none, { 0, 0, 1000, 660 }, { 0, 0, 1000, 700 }, false, false, true, false, { 0, 0, 1061, 700 } },
        { "left edge", none, { 100, 0, 1000, 660 }, { 50, 0, 1050, 660 }, false, true, false, false, { 50, 0, 1050, 693 } },
        { "top edge", none, { 0, 100, 1000, 660 }, { 0, 60, 1000, 700 }, true, false, false, false, { 0, 60, 1061, 700 } },
        { "corner, wider", none, { 0, 0, 1000, 660 }, { 0, 0, 1100, 700 }, false, false, true, true, { 0, 0, 1100, 726 } },
        { "corner, taller", none, { 0, 0, 1000, 660 }, { 0, 0, 1050, 800 }, false, false, true, true, { 0, 0, 1212, 800 } },
        { "top-left corner, taller", none, { 100, 100, 1000, 660 }, { 50, 0, 1050, 760 }, true, true, false, false, { -52, 0, 1152, 760 } },
        { "with a frame", { 31, 8, 8, 8 }, { 0, 0, 1000, 699 }, { 0, 0, 1016, 699 }, false, false, false, true, { 0, 0, 1016, 699 } },
        { "set by the program", none, { 0, 0, 0, 0 }, { 0, 0, 1000, 500 }, false, false, false, false, { 0, 0, 1000, 660 } },
    };

    for (auto& drag : drags)
    {
        SCOPED_TRACE (drag.name);
        ContentAspectRatioConstrainer constrainer (1000.0 / 660.0);
        constrainer.setBorder (drag.border);

        auto bounds = drag.proposed;
        constrainer.checkBounds (bounds, drag.previous, {}, drag.top, drag.left, drag.bottom, drag.right);
        EXPECT_EQ (bounds, drag.expected);
    }
}

TEST (ContentAspectRatioConstrainer, SizeLimitsWinOverTheRatio)
{
    ContentAspectRatioConstrainer constrainer (1000.0 / 660.0);
    // The ratio wants 792 for 1200 wide, but the maximum height is 700: the height stops there and
    // the width is not narrowed to match.
    constrainer.setSizeLimits (100, 100, 5000, 700);

    juce::Rectangle<int> bounds (0, 0, 1200, 660);
    constrainer.checkBounds (bounds, { 0, 0, 1000, 660 }, {}, false, false, false, true);
    EXPECT_EQ (bounds, juce::Rectangle<int> (0, 0, 1200, 700));
}

TEST (ContentAspectRatioConstrainer, LeavesAnEmptySizeAsTheBaseGaveIt)
{
    ContentAspectRatioConstrainer constrainer (1000.0 / 660.0);
    // A zero width has no ratio to follow, so the bounds pass through unchanged.
    juce::Rectangle<int> bounds (10, 10, 0, 300);
    constrainer.checkBounds (bounds, { 0, 0, 1000, 660 }, {}, false, false, false, true);
    EXPECT_EQ (bounds, juce::Rectangle<int> (10, 10, 0, 300));
}
