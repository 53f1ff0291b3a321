#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace corvanta::ui
{
/** The program's dark look: flat square-cornered controls with 1-pixel outlines, one light-blue
    accent, and the Inter typeface in four styles compiled into the program, so that no font
    installed on the machine decides how the window looks.
*/
class CorvantaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 windowColour = 0xff141414;
    static constexpr juce::uint32 textColour = 0xffcccccc;
    static constexpr juce::uint32 controlColour = 0xff181c22;
    static constexpr juce::uint32 accentColour = 0xff76aee8;
    static constexpr juce::uint32 outlineColour = 0xff050505;
    static constexpr juce::uint32 highlightTextColour = 0xffd9ebff;

    /** The font files in the order regular, medium, bold, italic. */
    using FontFiles = std::array<juce::MemoryBlock, 4>;

    /** Uses the Inter typefaces embedded in the program. */
    CorvantaLookAndFeel();

    /** Uses the given font files; one that cannot be made into a typeface leaves its style to
        the framework's own typeface. */
    explicit CorvantaLookAndFeel (const FontFiles& fontFiles);

    ~CorvantaLookAndFeel() override;

    /** The embedded Inter files, regular, medium, bold and italic. */
    static FontFiles getEmbeddedFontFiles();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options& options) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options& options) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonWidth, int buttonHeight, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    juce::Font getLabelFont (juce::Label& label) override;

    /** The colour a button body takes when the mouse is over it: each channel c becomes
        255 - (255 - c) x 0.9259259, the fraction cut off. */
    static juce::Colour lightenForHover (juce::Colour colour);

private:
    void applyColours();
    juce::Font fontFrom (const juce::Typeface::Ptr& typeface, float height) const;

    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr mediumTypeface;
    juce::Typeface::Ptr boldTypeface;
    juce::Typeface::Ptr italicTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvantaLookAndFeel)
};
} // namespace corvanta::ui
