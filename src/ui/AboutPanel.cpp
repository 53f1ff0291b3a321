#include "AboutPanel.h"

#include "platform/ShellOpen.h"

namespace corvanta::ui
{
namespace
{
const char* const termsAddress = "https://www.halvornsonic.com/terms";
} // namespace

AboutPanel::AboutPanel()
    : OverlayPanel ({ "About Corvanta", 30.0f, juce::Colours::white, 0xb8, "Terms", "Close" })
{
    setMessageText (getAboutText());

    // Through the platform's opener rather than the framework's: a browser started by the
    // framework would inherit the control server's listening socket and keep its port taken.
    firstButton.onClick = []
    {
        juce::String ignoredError;
        platform::openWithDefaultApplication (termsAddress, ignoredError);
    };
    secondButton.onClick = [this] { hide(); };
}

juce::String AboutPanel::getAboutText()
{
    return juce::String ("Corvanta is a MIDI control-surface companion for Tomber.\n\nCorvanta\n\nVersion ")
         + JUCE_APPLICATION_VERSION_STRING + "\n"
         + juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 Halvorn Sonic. All rights reserved."))
         + "\n\nBuilt with JUCE.";
}

juce::Rectangle<int> AboutPanel::layOutBox (int width, int height)
{
    const juce::Rectangle<int> box ((width - 500) / 2, (height - 318) / 2, 500, 318);
    const auto origin = box.getPosition();

    titleLabel.setBounds (juce::Rectangle<int> (28, 28, 444, 34) + origin);
    messageLabel.setBounds (juce::Rectangle<int> (28, 74, 444, 170) + origin);
    firstButton.setBounds (juce::Rectangle<int> (107, 258, 136, 32) + origin);
    secondButton.setBounds (juce::Rectangle<int> (257, 258, 136, 32) + origin);

    return box;
}
} // namespace corvanta::ui
