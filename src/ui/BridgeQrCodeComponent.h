#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::ui
{
/** The control page's address as a QR code on a small white card. */
class BridgeQrCodeComponent : public juce::Component
{
public:
    BridgeQrCodeComponent() = default;

    /** Encodes any text unchanged; a text too long or empty leaves only the white card. */
    void setUrl (const juce::String& text);

    const juce::Image& getImage() const { return image; }

    void paint (juce::Graphics& g) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeQrCodeComponent)
};
} // namespace corvanta::ui
