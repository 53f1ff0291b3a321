/*
 * Limits a window's resize so that the area inside a border keeps a fixed width-to-height ratio.
 * setBorder records the frame. Each checkBounds call applies the base class limits, chooses which
 * dimension to derive from the other, recomputes that dimension, then applies the limits again.
 */
#include "ContentAspectRatioConstrainer.h"

namespace corvanta::ui
{
ContentAspectRatioConstrainer::ContentAspectRatioConstrainer (double contentAspectRatio)
    : aspectRatio (contentAspectRatio)
{
}

void ContentAspectRatioConstrainer::setBorder (juce::BorderSize<int> newBorder)
{
    border = newBorder;
}

int ContentAspectRatioConstrainer::contentWidthOf (int width) const
{
    // The result is never below 1, so a window no larger than its border still gives a nonzero
    // content size and the ratio division cannot divide by zero.
    return juce::jmax (width - border.getLeftAndRight(), 1);
}

int ContentAspectRatioConstrainer::contentHeightOf (int height) const
{
    return juce::jmax (height - border.getTopAndBottom(), 1);
}

void ContentAspectRatioConstrainer::checkBounds (juce::Rectangle<int>& bounds,
                                                 const juce::Rectangle<int>& previousBounds,
                                                 const juce::Rectangle<int>& limits,
                                                 bool isStretchingTop,
                                                 bool isStretchingLeft,
                                                 bool isStretchingBottom,
                                                 bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits,
                                                   isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);

    // A zero or negative size left by the base limits has no ratio to keep.
    if (bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
        return;

    const bool draggingTopOrBottom = isStretchingTop || isStretchingBottom;
    const bool draggingLeftOrRight = isStretchingLeft || isStretchingRight;

    bool widthFollowsHeight = false;

    // An edge-only drag changes just one dimension, so that dimension leads: top or bottom makes
    // the width follow, a side makes the height follow.
    if (draggingTopOrBottom && ! draggingLeftOrRight)
    {
        widthFollowsHeight = true;
    }
    else if (draggingLeftOrRight && ! draggingTopOrBottom)
    {
        widthFollowsHeight = false;
    }
    else
    {
        // For a corner drag, or a change with no edge, a falling content ratio means the height
        // changed more, so the width follows it. Example: previous content 400x300 is 1.33 and new
        // content 420x360 is 1.17, so the width follows the height. A previous height not above
        // the border falls back to the target ratio.
        const auto previousRatio = previousBounds.getHeight() > border.getTopAndBottom()
                                       ? (double) contentWidthOf (previousBounds.getWidth()) / (double) contentHeightOf (previousBounds.getHeight())
                                       : aspectRatio;
        const auto currentRatio = (double) contentWidthOf (bounds.getWidth()) / (double) contentHeightOf (bounds.getHeight());
        widthFollowsHeight = previousRatio > currentRatio;
    }

    if (widthFollowsHeight)
    {
        // Example: a border of 0, a ratio of 1.5 and a content height of 200 give a width of 300.
        // When dragging the left edge, x moves so that the right edge stays put.
        const auto newWidth = border.getLeftAndRight() + juce::roundToInt (contentHeightOf (bounds.getHeight()) * aspectRatio);

        if (isStretchingLeft)
            bounds.setX (bounds.getX() + bounds.getWidth() - newWidth);

        bounds.setWidth (juce::jmax (0, newWidth));
    }
    else
    {
        const auto newHeight = border.getTopAndBottom() + juce::roundToInt (contentWidthOf (bounds.getWidth()) / aspectRatio);

        if (isStretchingTop)
            bounds.setY (bounds.getY() + bounds.getHeight() - newHeight);

        bounds.setHeight (juce::jmax (0, newHeight));
    }

    // The limits are applied again because the derived dimension may break the minimum, maximum or
    // screen limits; where the two conflict, the limits win over the ratio.
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits,
                                                   isStretchingTop, isStretchingLeft, isStretchingBottom, isStretchingRight);
}
} // namespace corvanta::ui
