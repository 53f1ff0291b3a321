#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvanta::test
{
juce::Image ScreenCapture::captureScreen()
{
    auto* display = XOpenDisplay (nullptr);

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

double ScreenCapture::meanDifference (const juce::Image& first, const juce::Image& second)
{
    if (first.getBounds() != second.getBounds() || first.getWidth() == 0 || first.getHeight() == 0)
        return 255.0;

    double total = 0.0;

    for (int y = 0; y < first.getHeight(); ++y)
    {
        for (int x = 0; x < first.getWidth(); ++x)
        {
            const auto a = first.getPixelAt (x, y), b = second.getPixelAt (x, y);
            total += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        }
    }

    return total / (3.0 * first.getWidth() * first.getHeight());
}
} // namespace corvanta::test
