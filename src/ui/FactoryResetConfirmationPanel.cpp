/*
 * A dialog asking before defaults are restored. Restore hides the panel and then calls confirm,
 * which invokes onRestore if one is set; Cancel only hides. layOutBox centres a box that shrinks
 * with the window and stacks the title, the message and a centred row of buttons inside it.
 */
#include "FactoryResetConfirmationPanel.h"

namespace corvanta::ui
{
FactoryResetConfirmationPanel::FactoryResetConfirmationPanel()
    : OverlayPanel ({ "Restore Defaults", 26.0f, std::nullopt, 0x9e, "Restore", "Cancel" })
{
    setMessageText ("Restore control mappings, colours and feedback settings?\n"
                    "Local MIDI devices and connection mode stay unchanged.");

    firstButton.onClick = [this]
    {
        // Hiding comes first, so onRestore runs with the dialog already gone.
        hide();
        confirm();
    };

    secondButton.onClick = [this] { hide(); };
}

void FactoryResetConfirmationPanel::confirm()
{
    if (onRestore)
        onRestore();
}

juce::Rectangle<int> FactoryResetConfirmationPanel::layOutBox (int width, int height)
{
    // The box shrinks with a small window, unlike the other dialogs.
    const auto boxWidth = juce::jlimit (0, 540, width - 40);
    // Example: a 400x200 window gives a 360x160 box; a window 40 or fewer pixels across gives a
    // width of 0.
    const auto boxHeight = juce::jlimit (0, 250, height - 40);
    const juce::Rectangle<int> box ((width - boxWidth) / 2, (height - boxHeight) / 2, boxWidth, boxHeight);

    auto content = box.reduced (30);
    // Keeps the content size from going negative when the box is under 60 pixels across or high.
    content.setSize (juce::jmax (0, content.getWidth()), juce::jmax (0, content.getHeight()));

    titleLabel.setBounds (content.removeFromTop (36));
    content.removeFromTop (18);
    messageLabel.setBounds (content.removeFromTop (58));

    const auto buttonRow = content.removeFromBottom (32);
    // The row is 286 wide: Cancel 136, a 14-pixel gap, then Restore at +150, so Cancel sits on the
    // left.
    const auto cancelLeft = buttonRow.getX() + (buttonRow.getWidth() - 286) / 2;
    secondButton.setBounds (cancelLeft, buttonRow.getY(), 136, buttonRow.getHeight());
    firstButton.setBounds (cancelLeft + 150, buttonRow.getY(), 136, buttonRow.getHeight());

    return box;
}
} // namespace corvanta::ui
