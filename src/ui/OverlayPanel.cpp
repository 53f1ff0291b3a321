#include "OverlayPanel.h"

#include "PanelFrame.h"

namespace corvanta::ui
{
namespace
{
constexpr juce::uint32 buttonColour = 0xff181c22;

/** Finds nothing to move the keyboard to: neither a child of the panel nor a control behind it. */
class KeyboardStaysOnPanel final : public juce::ComponentTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component*) override { return nullptr; }
    juce::Component* getNextComponent (juce::Component*) override { return nullptr; }
    juce::Component* getPreviousComponent (juce::Component*) override { return nullptr; }
    std::vector<juce::Component*> getAllComponents (juce::Component*) override { return {}; }
};
} // namespace

OverlayPanel::OverlayPanel (const Style& style)
    : firstButton (style.firstButtonText),
      secondButton (style.secondButtonText),
      dimAlpha (style.dimAlpha)
{
    titleLabel.setText (style.title, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (style.titleHeight, juce::Font::bold));

    if (style.titleColour.has_value())
        titleLabel.setColour (juce::Label::textColourId, *style.titleColour);

    messageLabel.setFont (juce::Font (14.0f));
    messageLabel.setColour (juce::Label::textColourId, juce::Colour (0xffcccccc));

    for (auto* label : { &titleLabel, &messageLabel })
        label->setJustificationType (juce::Justification::centredLeft);

    for (auto* button : { &firstButton, &secondButton })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (buttonColour));

        // A clicked button that took the keyboard would answer Return itself (Terms again, say)
        // where the panel closes or confirms.
        button->setWantsKeyboardFocus (false);
    }

    for (juce::Component* child : std::initializer_list<juce::Component*> { &titleLabel, &messageLabel, &firstButton, &secondButton })
        addAndMakeVisible (child);

    setOpaque (false);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

void OverlayPanel::setMessageText (const juce::String& text)
{
    messageLabel.setText (text, juce::dontSendNotification);
}

void OverlayPanel::show()
{
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void OverlayPanel::hide()
{
    setVisible (false);
}

bool OverlayPanel::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        hide();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        hide();
        confirm();
        return true;
    }

    return false;
}

std::unique_ptr<juce::ComponentTraverser> OverlayPanel::createKeyboardFocusTraverser()
{
    // Tab would otherwise hand the keyboard to the controls behind the dimmed panel, and
    // Escape and Return would no longer reach it.
    return std::make_unique<KeyboardStaysOnPanel>();
}

void OverlayPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (dimAlpha));
    drawPanelFrame (g, boxArea.toFloat());
}

void OverlayPanel::resized()
{
    boxArea = layOutBox (getWidth(), getHeight());
}
} // namespace corvanta::ui
