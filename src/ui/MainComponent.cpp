#include "MainComponent.h"

MainComponent::MainComponent()
{
    setSize (panelWidth, panelHeight);
}

MainComponent::~MainComponent()
{
    stopTimer();
}

juce::Rectangle<float> MainComponent::getInsetArea (int width, int height)
{
    return { (float) margin,
             (float) margin,
             (float) juce::jmax (0, width - 2 * margin),
             (float) juce::jmax (0, height - 2 * margin) };
}

juce::AffineTransform MainComponent::getPanelTransform (int width, int height)
{
    const auto inset = getInsetArea (width, height);
    const auto w = inset.getWidth();
    const auto h = inset.getHeight();
    const auto scale = juce::jmin (h / (float) panelHeight, w / (float) panelWidth);

    return juce::AffineTransform::scale (scale)
        .translated ((w - (float) panelWidth * scale) / 2.0f, (h - (float) panelHeight * scale) / 2.0f);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff141414));
}

void MainComponent::resized()
{
}

void MainComponent::timerCallback()
{
}
