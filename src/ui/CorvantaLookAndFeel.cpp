/*
 * Builds the program's dark look from typefaces made out of four font files, a dark colour scheme
 * with fixed colours, and its own drawing of buttons, combo boxes and popup menus. The constructor
 * turns each file into a typeface or null, installs the regular one as the default sans-serif, and
 * then sets the scheme and the colours of each widget. getTypefaceForFont maps a font's style to
 * one of the four typefaces and falls back to the framework's default where that typeface is null.
 * The font getters go through fontFrom, so a null typeface becomes a plain font of the same
 * height.
 */
#include "CorvantaLookAndFeel.h"

#include "core/EmbeddedResources.h"

namespace corvanta::ui
{
namespace
{
// These resource names follow the FontFiles order, regular, medium, bold, italic, and
// getEmbeddedFontFiles indexes them by position.
const char* const embeddedFontNames[] = { "InterRegular_otf", "InterMedium_otf", "InterBold_otf", "InterItalic_otf" };

/** Whether the bytes begin like an OpenType or TrueType font with its table directory. */
bool looksLikeFontFile (const juce::MemoryBlock& fontFile)
{
    // A 12-byte header is followed by one 16-byte record per table, so a file declaring n tables
    // needs at least 12 + 16n bytes. Example: 10 tables need 172 bytes.
    constexpr size_t headerSize = 12, tableRecordSize = 16;

    if (fontFile.getSize() < headerSize)
        return false;

    const auto* bytes = static_cast<const juce::uint8*> (fontFile.getData());
    // The first four bytes hold the format tag, and the next two hold the table count, big-endian.
    const auto tag = juce::ByteOrder::bigEndianInt (bytes);
    const auto tableCount = (size_t) juce::ByteOrder::bigEndianShort (bytes + 4);
    const bool knownTag = tag == 0x00010000 || tag == juce::ByteOrder::bigEndianInt ("OTTO") || tag == juce::ByteOrder::bigEndianInt ("true");

    // A zero table count is rejected, and so is a file too short for the directory it declares.
    return knownTag && tableCount > 0 && fontFile.getSize() >= headerSize + tableCount * tableRecordSize;
}

/** A typeface made from font file bytes, or null when the bytes are no font the framework can read. */
juce::Typeface::Ptr makeTypeface (const juce::MemoryBlock& fontFile)
{
    // The framework's font reader does not survive bytes that are no font at all, so they never reach it.
    if (! looksLikeFontFile (fontFile))
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (fontFile.getData(), fontFile.getSize());

    // The framework hands back a typeface even for bytes it could not read; such a one has no
    // name and draws nothing.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;

    return typeface;
}

// True only for the plain 15-high font, which getLabelFont draws at 14 instead.
bool isPlainHeight15 (const juce::Font& font)
{
    return ! font.isBold() && ! font.isItalic() && ! font.isUnderlined()
        && juce::approximatelyEqual (font.getHeight(), 15.0f);
}
} // namespace

// Delegates to the other constructor, so the embedded files go through the same checks as any
// given files.
CorvantaLookAndFeel::CorvantaLookAndFeel() : CorvantaLookAndFeel (getEmbeddedFontFiles())
{
}

CorvantaLookAndFeel::CorvantaLookAndFeel (const FontFiles& fontFiles)
    : regularTypeface (makeTypeface (fontFiles[0])),
      mediumTypeface (makeTypeface (fontFiles[1])),
      boldTypeface (makeTypeface (fontFiles[2])),
      italicTypeface (makeTypeface (fontFiles[3]))
{
    // Without a usable regular file, the framework's own default sans-serif stays in place.
    if (regularTypeface != nullptr)
        setDefaultSansSerifTypeface (regularTypeface);

    // Starts from the framework's dark scheme and replaces only the widget background.
    auto scheme = getDarkColourScheme();
    scheme.setUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground, juce::Colour (0xff242424));
    setColourScheme (scheme);

    // setColourScheme sets the widget colours from the scheme, so the explicit colours have to
    // come after it to take effect.
    applyColours();
}

CorvantaLookAndFeel::~CorvantaLookAndFeel() = default;

CorvantaLookAndFeel::FontFiles CorvantaLookAndFeel::getEmbeddedFontFiles()
{
    FontFiles files;

    // A resource that is missing or empty leaves its block empty, and makeTypeface then rejects
    // that block as too short.
    for (size_t i = 0; i < files.size(); ++i)
    {
        int size = 0;

        if (const auto* data = core::embeddedResourceByName (embeddedFontNames[i], size); data != nullptr && size > 0)
            files[i].replaceAll (data, (size_t) size);
    }

    return files;
}

void CorvantaLookAndFeel::applyColours()
{
    const juce::Colour window (windowColour), text (textColour), control (controlColour), accent (accentColour),
        outline (outlineColour), highlightText (highlightTextColour);

    setColour (juce::ResizableWindow::backgroundColourId, window);
    setColour (juce::DocumentWindow::textColourId, text);
    setColour (juce::Label::textColourId, text);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, text);
    setColour (juce::TextButton::buttonColourId, control);
    // Buttons that are toggled on get the accent at about a third opacity.
    setColour (juce::TextButton::buttonOnColourId, accent.withAlpha ((juce::uint8) 0x52));
    setColour (juce::ComboBox::backgroundColourId, control);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, outline);
    setColour (juce::ComboBox::arrowColourId, highlightText);
    setColour (juce::PopupMenu::backgroundColourId, control);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 0x8c));
    setColour (juce::PopupMenu::highlightedTextColourId, highlightText);
    setColour (juce::TextEditor::backgroundColourId, control);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::outlineColourId, outline);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::ToggleButton::textColourId, text);
}

juce::Typeface::Ptr CorvantaLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    juce::Typeface::Ptr chosen;

    // Bold is checked before medium, and medium before italic, so a bold italic font gets the bold
    // face; there is no bold-italic face.
    if (style.containsIgnoreCase ("Bold") || font.isBold())
        chosen = boldTypeface;
    else if (style.containsIgnoreCase ("Medium"))
        chosen = mediumTypeface;
    else if (style.containsIgnoreCase ("Italic") || font.isItalic())
        chosen = italicTypeface;
    else
        chosen = regularTypeface;

    // The fallback works style by style, so one unreadable file affects only its own style.
    if (chosen == nullptr)
        return juce::Font::getDefaultTypefaceForFont (font);

    return chosen;
}

juce::Font CorvantaLookAndFeel::fontFrom (const juce::Typeface::Ptr& typeface, float height) const
{
    if (typeface == nullptr)
        return juce::Font (height);

    return juce::Font (typeface).withHeight (height);
}

juce::Colour CorvantaLookAndFeel::lightenForHover (juce::Colour colour)
{
    const auto lighten = [] (juce::uint8 channel)
    {
        // Each channel moves about 7.4% of the way towards 255. Example: 24 becomes 255 - 231 x
        // 0.9259259, about 41.1, which truncates to 41.
        return (juce::uint8) (255.0 - (255.0 - channel) * 0.9259259);
    };

    return juce::Colour (lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue()), colour.getAlpha());
}

void CorvantaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const juce::Colour accent (accentColour);
    // A background with zero alpha is replaced by the control colour, so a button with a
    // transparent background still shows a body.
    const auto base = backgroundColour.getAlpha() != 0 ? backgroundColour : juce::Colour (controlColour);

    auto fill = base;

    // Pressed blends 30% towards the accent and hovered lightens the base; pressed is checked
    // first, so it takes precedence.
    if (shouldDrawButtonAsDown)
        fill = base.interpolatedWith (accent, 0.3f);
    else if (shouldDrawButtonAsHighlighted)
        fill = lightenForHover (base);

    // The half-pixel inset centres the 1-pixel outline on whole pixels, and jmax keeps a button
    // under 1 pixel wide or high from getting a negative size.
    const juce::Rectangle<float> area (0.5f, 0.5f,
                                       juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                       juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    g.setColour (fill);
    g.fillRect (area);

    // Hover gives an accent outline; otherwise the outline is the dark outline colour, nearly
    // opaque.
    g.setColour (shouldDrawButtonAsHighlighted ? accent.withAlpha ((juce::uint8) 0xcc)
                                               : juce::Colour (outlineColour).withAlpha ((juce::uint8) 0xe6));
    g.drawRect (area, 1.0f);
}

juce::Font CorvantaLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return fontFrom (mediumTypeface, 14.0f);
}

void CorvantaLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (juce::Colour (controlColour));
    g.setColour (juce::Colour (outlineColour));
    g.drawRect (0, 0, width, height, 1);
}

// Forwards to the plain version, so both entry points draw the same background.
void CorvantaLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&)
{
    drawPopupMenuBackground (g, width, height);
}

juce::Font CorvantaLookAndFeel::getPopupMenuFont()
{
    return fontFrom (regularTypeface, 16.0f);
}

int CorvantaLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    // Matches the 1-pixel outline that drawPopupMenuBackground draws.
    return 1;
}

void CorvantaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                        int, int, int, int, juce::ComboBox& box)
{
    const juce::Colour accent (accentColour), control (controlColour);
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f));

    auto fill = control;

    // Pressed blends 20% towards the accent. Hovering over the box or its children, or holding a
    // mouse button on them, gives a fixed lighter shade.
    if (isButtonDown)
        fill = control.interpolatedWith (accent, 0.2f);
    else if (box.isMouseOver (true) || box.isMouseButtonDown (true))
        fill = juce::Colour (0xff25282e);

    g.setColour (fill);
    g.fillRect (area);

    // Only keyboard focus on the box itself, not on a child, turns the outline to the accent.
    g.setColour (box.hasKeyboardFocus (false) ? accent.withAlpha ((juce::uint8) 0xe6)
                                              : juce::Colour (outlineColour).withAlpha ((juce::uint8) 0xd9));
    g.drawRect (area, 1.0f);

    // The chevron is 8 pixels wide with its point 16 pixels from the right edge, placed from width
    // and height alone; the button rectangle arguments are ignored.
    const auto middle = (float) height * 0.5f;
    juce::Path arrow;
    arrow.startNewSubPath ((float) width - 20.0f, middle - 2.0f);
    arrow.lineTo ((float) width - 16.0f, middle + 3.0f);
    arrow.lineTo ((float) width - 12.0f, middle - 2.0f);

    g.setColour (juce::Colour (highlightTextColour).withAlpha ((juce::uint8) 0xdb));
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font CorvantaLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return fontFrom (mediumTypeface, 14.0f);
}

juce::Font CorvantaLookAndFeel::getLabelFont (juce::Label& label)
{
    // A label with this component ID always gets the bold face at 48.6, whatever font it was
    // given.
    if (label.getComponentID() == "application-title")
        return fontFrom (boldTypeface, 48.6f);

    const auto font = label.getFont();
    // Labels left at the plain 15-high font draw at 14, and any other label keeps its height. The
    // typeface still goes through getTypefaceForFont, so bold and italic labels get the matching
    // face.
    const auto height = isPlainHeight15 (font) ? 14.0f : font.getHeight();

    return fontFrom (getTypefaceForFont (font), height);
}
} // namespace corvanta::ui
