#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvanta::ui
{
/** Paints the dark framed box that the window and its panels draw behind their content: a
    1-pixel near-black border, a body that darkens from top to bottom and a light bevel along
    the top and left edges. Draws nothing for an area without width or height.
*/
void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area);
} // namespace corvanta::ui
