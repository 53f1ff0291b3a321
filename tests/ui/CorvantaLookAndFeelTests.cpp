/*
 * Checks several things: which embedded Inter typeface the look-and-feel hands out for a font's
 * flags and style names, what it falls back to when an embedded file cannot become a typeface, how
 * it sizes label fonts, how it lightens colours for hover, and how the panel frame draws.
 */
#include "ui/CorvantaLookAndFeel.h"
#include "ui/PanelFrame.h"

#include <gtest/gtest.h>

using corvanta::ui::CorvantaLookAndFeel;

TEST (CorvantaLookAndFeel, StylesPickOneOfTheFourInterTypefaces)
{
    CorvantaLookAndFeel lookAndFeel;

    struct Case
    {
        const char* label;
        juce::Font font;
        juce::String style;
    };

    const auto withStyle = [] (const juce::String& typefaceName, const juce::String& style)
    {
        return juce::Font (typefaceName, style, 15.0f);
    };

    // Styles map onto four faces. SemiBold counts as Bold, Oblique as Italic, and Medium wins over
    // Italic in "Medium Italic". A family other than Inter, even the default monospaced one, still
    // gets Inter.
    const Case cases[] = {
        { "plain", juce::Font (15.0f), "Regular" },
        { "bold flag", juce::Font (15.0f, juce::Font::bold), "Bold" },
        { "italic flag", juce::Font (15.0f, juce::Font::italic), "Italic" },
        { "SemiBold", withStyle ("Inter", "SemiBold"), "Bold" },
        { "Medium Italic", withStyle ("Inter", "Medium Italic"), "Medium" },
        { "Oblique", withStyle ("Inter", "Oblique"), "Italic" },
        { "a monospaced family", withStyle (juce::Font::getDefaultMonospacedFontName(), "Regular"), "Regular" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto typeface = lookAndFeel.getTypefaceForFont (c.font);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "Inter");
        EXPECT_EQ (typeface->getStyle(), c.style);
    }
}

TEST (CorvantaLookAndFeel, ATypefaceThatCannotBeMadeFallsBackToTheFrameworksOwn)
{
    // Index 2 holds the bold face and 3 the italic one. One gets bytes that are not a font and the
    // other is emptied, so both ways a face can fail to load are covered.
    auto files = CorvantaLookAndFeel::getEmbeddedFontFiles();
    files[2] = juce::MemoryBlock ("not a font file at all", 22); // bold
    files[3].reset();                                     // italic
    CorvantaLookAndFeel lookAndFeel (files);

    for (auto& font : { juce::Font (15.0f, juce::Font::bold), juce::Font (15.0f, juce::Font::italic) })
    {
        SCOPED_TRACE (font.getTypefaceStyle());
        const auto typeface = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (typeface, nullptr);
        EXPECT_NE (typeface->getName(), "Inter");
        EXPECT_TRUE (typeface->getName().isNotEmpty());
    }

    // Only the broken faces fall back; the regular face still loads from its embedded file.
    EXPECT_EQ (lookAndFeel.getTypefaceForFont (juce::Font (15.0f))->getName(), "Inter");

    juce::Label title;
    title.setComponentID ("application-title");
    // The title's font, bold per the cases below, asks for a face that failed, yet it still gets a
    // typeface.
    EXPECT_NE (lookAndFeel.getLabelFont (title).getTypefacePtr(), nullptr);
}

TEST (CorvantaLookAndFeel, LabelFonts)
{
    CorvantaLookAndFeel lookAndFeel;

    struct Case
    {
        const char* label;
        juce::String componentId;
        juce::Font font;
        float height;
        juce::String style;
    };

    // Only a plain 15 shrinks to 14. Bold, underlined or other sizes keep their height, and
    // underlining is always dropped. The title's ID, matched with its exact capitals, replaces the
    // label's own 12 with 48.6 bold.
    const Case cases[] = {
        { "plain 15 becomes 14", {}, juce::Font (15.0f), 14.0f, "Regular" },
        { "bold 15 stays", {}, juce::Font (15.0f, juce::Font::bold), 15.0f, "Bold" },
        { "underlined 15 stays", {}, juce::Font (15.0f, juce::Font::underlined), 15.0f, "Regular" },
        { "plain 17 stays", {}, juce::Font (17.0f), 17.0f, "Regular" },
        { "the title", "application-title", juce::Font (12.0f), 48.6f, "Bold" },
        { "the title's ID in other capitals", "Application-Title", juce::Font (15.0f), 14.0f, "Regular" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::Label label;
        label.setComponentID (c.componentId);
        label.setFont (c.font);

        const auto font = lookAndFeel.getLabelFont (label);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.style);
        EXPECT_FALSE (font.isUnderlined());
    }
}

TEST (CorvantaLookAndFeel, HoverLightensEachChannelAndKeepsAlpha)
{
    // The expected colours fix how much each channel is raised, and an alpha of 0x80 passes
    // through unchanged.
    EXPECT_EQ (CorvantaLookAndFeel::lightenForHover (juce::Colour (0xff181c22)), juce::Colour (0xff292c32));
    EXPECT_EQ (CorvantaLookAndFeel::lightenForHover (juce::Colour (0x80000000)), juce::Colour (0x80121212));
}

TEST (PanelFrame, DrawsItsBorderAndNothingForAnEmptyArea)
{
    juce::Image image (juce::Image::ARGB, 20, 20, true);

    {
        juce::Graphics g (image);
        // With zero width, the pixel at the area's corner stays fully transparent.
        corvanta::ui::drawPanelFrame (g, { 2.0f, 2.0f, 0.0f, 10.0f });
    }

    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);

    {
        juce::Graphics g (image);
        corvanta::ui::drawPanelFrame (g, { 2.0f, 2.0f, 16.0f, 16.0f });
    }

    // With the 16-pixel area starting at (2,2), column 2 and pixel (17,17) are its outermost edge,
    // drawn in 0xff050505.
    EXPECT_EQ (image.getPixelAt (2, 10), juce::Colour (0xff050505)) << "outer border";
    EXPECT_EQ (image.getPixelAt (17, 17), juce::Colour (0xff050505)) << "outer border";
    EXPECT_GT (image.getPixelAt (10, 4).getBrightness(), image.getPixelAt (10, 16).getBrightness()) << "darkens downwards";
}
