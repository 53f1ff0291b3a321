/*
 * Keeps a warning strip in step with the settings store. Construction and every change message
 * reread the store's unsaved reason, turn it into text, and show the strip only while that text is
 * not empty.
 */
#include "UnsavedSettingsWarning.h"

namespace corvanta::ui
{
namespace
{
constexpr juce::uint32 warningColour = 0xffffb454;
constexpr juce::uint32 warningBackground = 0xff2e2212;
} // namespace

UnsavedSettingsWarning::UnsavedSettingsWarning (settings::ManagedPropertiesFile& storeToWatch)
    : store (storeToWatch)
{
    // Clicks pass through to whatever lies beneath the strip.
    setInterceptsMouseClicks (false, false);
    store.addUnsavedChangesListener (this);
    update();
}

UnsavedSettingsWarning::~UnsavedSettingsWarning()
{
    store.removeUnsavedChangesListener (this);
}

juce::String UnsavedSettingsWarning::describe (const juce::String& unsavedReason)
{
    // An empty reason means nothing is waiting to be saved; the empty text then hides the strip in
    // update.
    if (unsavedReason.isEmpty())
        return {};

    return "Corvanta could not save its settings: " + unsavedReason
         + ". Recent changes hold until it quits; it tries again every few seconds.";
}

void UnsavedSettingsWarning::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void UnsavedSettingsWarning::update()
{
    // The store is asked, not the message trusted: several changes may have come in between.
    const auto shown = describe (store.getUnsavedReason());

    // When the text is unchanged, repeated messages with the same reason cause no repaint.
    if (shown == text)
        return;

    text = shown;
    setVisible (text.isNotEmpty());
    repaint();
}

void UnsavedSettingsWarning::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (warningBackground));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (warningColour));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    // Inside a 12-pixel side margin, a 22-pixel slot holds a 20-pixel round mark with a "!",
    // followed by a 10-pixel gap and the text on up to two lines.
    auto inside = getLocalBounds().reduced (12, 2);
    const auto mark = inside.removeFromLeft (22).withSizeKeepingCentre (20, 20).toFloat();
    g.fillEllipse (mark);
    g.setColour (juce::Colour (warningBackground));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawText ("!", mark, juce::Justification::centred, false);

    inside.removeFromLeft (10);
    g.setColour (juce::Colour (warningColour));
    g.setFont (juce::Font (14.0f));
    g.drawFittedText (text, inside, juce::Justification::centredLeft, 2, 1.0f);
}
} // namespace corvanta::ui
