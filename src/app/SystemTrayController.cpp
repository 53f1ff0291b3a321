/*
 * Draws the tray icon and opens its menu when the mouse is released. The menu uses one dark look
 * for the whole process. That look draws separators as a thin inset line and uses the system's
 * default sans-serif at 16 pixels. Each item calls through a pointer to one of the three action
 * members, so it runs whatever the application has set at the moment of the click, or nothing.
 */
#include "SystemTrayController.h"

namespace corvanta::app
{
namespace
{
// A dark scheme with the menu colours set both in the scheme and in the popup menu's own colour
// ids, which the item drawing reads.
class TrayMenuLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TrayMenuLookAndFeel()
    {
        auto scheme = getDarkColourScheme();
        scheme.setUIColour (ColourScheme::menuBackground, juce::Colour (0xff141414));
        scheme.setUIColour (ColourScheme::outline, juce::Colour (0xff050505));
        scheme.setUIColour (ColourScheme::highlightedText, juce::Colour (0xffd9ebff));
        scheme.setUIColour (ColourScheme::highlightedFill, juce::Colour (0x8c76aee8));
        scheme.setUIColour (ColourScheme::menuText, juce::Colour (0xffcccccc));
        setColourScheme (scheme);

        setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff141414));
        setColour (juce::PopupMenu::textColourId, juce::Colour (0xffcccccc));
        setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x8c76aee8));
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffd9ebff));
    }

    // A flat fill with a one-pixel outline, matching the border size of 1 below.
    void drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height, const juce::PopupMenu::Options&) override
    {
        g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
        g.setColour (juce::Colour (0xff050505));
        g.drawRect (0, 0, width, height, 1);
    }

    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override
    {
        if (! isSeparator)
        {
            juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                     text, shortcutKeyText, icon, textColour);
            return;
        }

        // A separator is a one-pixel line, inset 5 px at each side, at about half height. For a
        // height of 9 the offset is round(4.0) = 4. A height of 0 draws nothing, since the line's
        // height is then min(0, 1) = 0.
        const auto height = juce::jmax (area.getHeight(), 0);
        const auto offset = juce::jmin (height, juce::roundToInt (height * 0.5 - 0.5));
        g.setColour (juce::Colour (0xff323232));
        g.fillRect (area.getX() + 5, area.getY() + offset, juce::jmax (area.getWidth() - 10, 0), juce::jmin (height - offset, 1));
    }

    juce::Font getPopupMenuFont() override
    {
        // The system's own sans-serif, not the program's embedded typefaces.
        return juce::Font (juce::Font::getDefaultTypefaceForFont (juce::Font (16.0f))).withHeight (16.0f);
    }

    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override
    {
        return 1;
    }
};
} // namespace

juce::LookAndFeel& SystemTrayController::getTrayMenuLookAndFeel()
{
    // Built on first use and shared by every menu for the rest of the process.
    static TrayMenuLookAndFeel lookAndFeel;
    return lookAndFeel;
}

SystemTrayController::SystemTrayController()
{
    setName (windowName);

    // Where no tray manager takes the icon in (an X display without one), its window stays on
    // the desktop as it is; with a real size it can still be seen and clicked. Elsewhere the
    // system draws the icon and the size does not matter.
    setSize (22, 22);

    // The same image serves as both the colour icon and the template icon.
    setIconImage (makeTrayIconImage(), makeTrayIconImage());
    setIconTooltip ("Corvanta");
}

SystemTrayController::~SystemTrayController()
{
    onSetup = nullptr;
    onReset = nullptr;
    onQuit = nullptr;
}

juce::Image SystemTrayController::makeTrayIconImage()
{
    constexpr int size = 32;
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);

    g.drawEllipse (4.0f, 4.0f, (float) size - 8.0f, (float) size - 8.0f, 2.6f);

    // Both centre coordinates are 16, so the pointer runs from (17.5, 14.5) to (23.5, 8.5), inside
    // the circle inset 4 px.
    const auto centreX = ((float) size - 8.0f) * 0.5f + 4.0f;
    const auto centreY = ((float) size - 8.0f) * 0.5f + 4.0f;
    g.drawLine (centreX + 1.5f, centreY - 1.5f, (float) size - 8.0f + 4.0f - 4.5f, 8.5f, 3.0f);

    return image;
}

// Left empty so that a press does nothing and the menu opens on release.
void SystemTrayController::mouseDown (const juce::MouseEvent&)
{
}

void SystemTrayController::mouseUp (const juce::MouseEvent&)
{
    showMenu();
}

void SystemTrayController::showMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getTrayMenuLookAndFeel());

    // Makes an item callback that reads the member when clicked, so an action set after the menu
    // opened is used and an empty one is skipped.
    const auto callIfSet = [this] (std::function<void()> SystemTrayController::*action)
    {
        return [this, action]
        {
            if (this->*action)
                (this->*action)();
        };
    };

    menu.addItem ("Setup", callIfSet (&SystemTrayController::onSetup));
    menu.addItem ("Reset", callIfSet (&SystemTrayController::onReset));
    menu.addSeparator();
    menu.addItem ("Quit", callIfSet (&SystemTrayController::onQuit));

    // A zero-size target at the pointer's screen position opens the menu there rather than at the
    // icon's bounds.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withTargetScreenArea ({ mouse.x, mouse.y, 0, 0 }));
}
} // namespace corvanta::app
