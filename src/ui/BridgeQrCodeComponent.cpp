/*
 * Shows text as a QR code on a white rounded card. setUrl encodes the text once and keeps the
 * image, and paint draws the card and then that stored image.
 */
#include "BridgeQrCodeComponent.h"

#include "QrCodeEncoder.h"

namespace corvanta::ui
{
void BridgeQrCodeComponent::setUrl (const juce::String& text)
{
    image = QrCodeEncoder::makeImage (text);
    repaint();
}

void BridgeQrCodeComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);

    if (! image.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // onlyReduceInSize shrinks a large code to fit but never enlarges one, and low resampling
    // keeps the module edges hard.
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}
} // namespace corvanta::ui
