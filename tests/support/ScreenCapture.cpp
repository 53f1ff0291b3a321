/*
 * Captures the X display named by DISPLAY, writes images as PNG files and compares two images
 * pixel by pixel, so tests can check what is drawn. captureScreen copies the root window into an
 * RGB image one pixel at a time, and countDifferentPixels measures the result against a reference
 * with a tolerance for each colour channel.
 */
#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvanta::test
{
juce::Image ScreenCapture::captureScreen()
{
    auto* display = XOpenDisplay (nullptr);

    // With no connection there is nothing to close, and the caller gets the null image.
    if (display == nullptr)
        return {};

    const auto root = DefaultRootWindow (display);
    XWindowAttributes attributes {};
    XGetWindowAttributes (display, root, &attributes);

    juce::Image result;

    if (auto* image = XGetImage (display, root, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap))
    {
        result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
        juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < attributes.height; ++y)
        {
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto value = XGetPixel (image, x, y);
                // Each channel is masked and shifted down into one byte: with a red mask of
                // 0xFF0000 and a pixel of 0x336699, red is 0x33, green is 0x66 and blue is 0x99.
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((value & image->red_mask) >> 16),
                                                           (juce::uint8) ((value & image->green_mask) >> 8),
                                                           (juce::uint8) (value & image->blue_mask)));
            }
        }

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return result;
}

bool ScreenCapture::savePng (const juce::Image& image, const juce::File& file)
{
    // The old file is removed first because FileOutputStream appends to an existing file rather
    // than replacing it.
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

juce::File ScreenCapture::getArtefactFolder()
{
    return juce::File (CORVANTA_BINARY_DIR).getChildFile ("test-artefacts");
}

int ScreenCapture::countDifferentPixels (const juce::Image& first, const juce::Image& second, int tolerance)
{
    // Images of different sizes count as every pixel of the larger one differing, and as at least
    // 1, so a 0x5 and a 5x0 image still count as unequal.
    if (first.getBounds() != second.getBounds())
        return juce::jmax (first.getWidth() * first.getHeight(), second.getWidth() * second.getHeight(), 1);

    int count = 0;

    for (int y = 0; y < first.getHeight(); ++y)
    {
        for (int x = 0; x < first.getWidth(); ++x)
        {
            const auto a = first.getPixelAt (x, y), b = second.getPixelAt (x, y);

            // The tolerance applies to each channel on its own: with tolerance 2, (10,10,10)
            // against (12,9,13) counts, because blue differs by 3.
            if (std::abs (a.getRed() - b.getRed()) > tolerance || std::abs (a.getGreen() - b.getGreen()) > tolerance
                || std::abs (a.getBlue() - b.getBlue()) > tolerance)
                ++count;
        }
    }

    return count;
}
} // namespace corvanta::test
