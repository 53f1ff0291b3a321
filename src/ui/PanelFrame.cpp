/*
 * Paints the frame in three layers, each one pixel inside the last: a solid fill over the whole
 * area, a vertical gradient body inset by one pixel, and two one-pixel bevel lines along the
 * body's top and left edges.
 */
#include "PanelFrame.h"

namespace corvanta::ui
{
void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto x = juce::roundToInt (area.getX());
    const auto y = juce::roundToInt (area.getY());
    const auto width = juce::roundToInt (area.getWidth());
    const auto height = juce::roundToInt (area.getHeight());

    g.setColour (juce::Colour (0xff050505));
    g.fillRect (x, y, width, height);

    // The body is inset by one pixel per side so the first fill stays visible as a border; jmax
    // turns a width of 1 (1 - 2 = -1) into an empty body instead of a negative size.
    const auto left = x + 1;
    const auto top = y + 1;
    const auto innerWidth = juce::jmax (width - 2, 0);
    const auto innerHeight = juce::jmax (height - 2, 0);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff32373c), (float) left, (float) top,
                                             juce::Colour (0xff14171b), (float) left, (float) (top + innerHeight),
                                             false));
    g.fillRect (left, top, innerWidth, innerHeight);

    juce::Graphics::ScopedSaveState savedState (g);

    // Half-pixel offsets centre each one-pixel line on a single pixel row or column instead of
    // spreading it over two.
    const auto px = (float) left + 0.5f;
    const auto py = (float) top + 0.5f;
    const auto lineWidth = (float) juce::jmax (innerWidth - 1, 0);
    const auto lineHeight = (float) juce::jmax (innerHeight - 1, 0);
    const juce::Colour bevelLight (0xb86e6e6e);

    g.setGradientFill (juce::ColourGradient (bevelLight, px, py, juce::Colour (0xb8505050), px + lineWidth, py, false));
    g.drawLine (px, py, px + lineWidth, py, 1.0f);

    g.setGradientFill (juce::ColourGradient (bevelLight, px, py, juce::Colour (0xb8323232), px, py + lineHeight, false));
    g.drawLine (px, py, px, py + lineHeight, 1.0f);

    g.setColour (bevelLight);
    g.fillRect (px, py, 1.0f, 1.0f);
}
} // namespace corvanta::ui
