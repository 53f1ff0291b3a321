#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::ui
{
/** The shared form of the window's small dialogs: a layer over the whole window that dims what
    lies behind, catches every click and the keyboard while visible, and shows one framed box
    with a title, a text and two buttons. Escape closes it; Return closes it and confirms.
*/
class OverlayPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** While the panel is shown the keyboard stays with it: Tab moves nowhere. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** Visible, in front and holding the keyboard focus. */
    void show();
    void hide();

    juce::Rectangle<int> getBoxArea() const { return boxArea; }
    juce::String getMessageText() const { return messageLabel.getText(); }

protected:
    struct Style
    {
        juce::String title;
        float titleHeight;
        std::optional<juce::Colour> titleColour;
        juce::uint8 dimAlpha;
        juce::String firstButtonText, secondButtonText;
    };

    explicit OverlayPanel (const Style& style);

    /** Where the box lies in a panel of the given size; sets the children's bounds inside it. */
    virtual juce::Rectangle<int> layOutBox (int width, int height) = 0;

    /** What Return does after the panel is hidden. */
    virtual void confirm() {}

    void setMessageText (const juce::String& text);

    juce::Label titleLabel, messageLabel;
    juce::TextButton firstButton, secondButton;

private:
    juce::uint8 dimAlpha;
    juce::Rectangle<int> boxArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayPanel)
};
} // namespace corvanta::ui
