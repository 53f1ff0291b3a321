// Draws the control page's icon (180 x 180, 8-bit RGBA PNG) and writes it to the given
// file. The committed src/web/client/favicon.png is this program's output; a web test
// runs it again and compares, so the icon can always be rebuilt from source.
//
// Usage: corvanta_make_favicon <output.png>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
constexpr int iconSize = 180;

void drawBackground (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Full-bleed square: home screens cut their own corner radius.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff232b3d), area.getX(), area.getY(),
                                             juce::Colour (0xff0d1017), area.getRight(), area.getBottom(), false));
    g.fillRect (area);
}

void drawPads (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Three rows of pads as on the control page, one of them lit the way the arranger's
    // feedback lights a control, over a fader lane at the bottom.
    const juce::Colour padColour (0xff3a4560);
    const juce::Colour litColour (0xff35c9a5);
    const juce::Colour accentColour (0xfff2a93b);

    auto grid = area.reduced (30.0f).withTrimmedBottom (34.0f);
    const float gap = 8.0f;
    const float padWidth = (grid.getWidth() - 2.0f * gap) / 3.0f;
    const float padHeight = (grid.getHeight() - 2.0f * gap) / 3.0f;

    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            const juce::Rectangle<float> pad (grid.getX() + (float) column * (padWidth + gap),
                                              grid.getY() + (float) row * (padHeight + gap),
                                              padWidth, padHeight);

            const bool isLit = (row == 1 && column == 1);
            const bool isAccent = (row == 0 && column == 2);
            g.setColour (isLit ? litColour : (isAccent ? accentColour : padColour));
            g.fillRoundedRectangle (pad, 7.0f);
        }
    }

    const juce::Rectangle<float> lane (grid.getX(), area.getBottom() - 50.0f, grid.getWidth(), 8.0f);
    g.setColour (padColour);
    g.fillRoundedRectangle (lane, 4.0f);

    g.setColour (litColour);
    g.fillRoundedRectangle (lane.withWidth (lane.getWidth() * 0.62f), 4.0f);

    g.setColour (juce::Colour (0xffe8ecf4));
    g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre ({ lane.getX() + lane.getWidth() * 0.62f, lane.getCentreY() }));
}

juce::Image drawIcon()
{
    juce::Image image (juce::Image::ARGB, iconSize, iconSize, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const auto area = image.getBounds().toFloat();

    drawBackground (g, area);
    drawPads (g, area);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "Usage: %s <output.png>\n", argv[0]);
        return 2;
    }

    // The framework's caches are released in order when this goes out of scope.
    juce::ScopedJuceInitialiser_GUI framework;

    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    output.deleteFile();

    juce::FileOutputStream stream (output);

    if (stream.failedToOpen())
    {
        std::fprintf (stderr, "Cannot write %s\n", argv[1]);
        return 1;
    }

    juce::PNGImageFormat png;

    if (! png.writeImageToStream (drawIcon(), stream))
    {
        std::fprintf (stderr, "Cannot encode the icon\n");
        return 1;
    }

    return 0;
}
