#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvanta::test
{
/** The text of the QR code in the image as zbarimg reads it, without the line end it adds;
    empty when it finds none. The image is read as it is: a code drawn at about one pixel a
    module wants enlarging first.
*/
juce::String readQrCode (const juce::Image& image);
} // namespace corvanta::test
