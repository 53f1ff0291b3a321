#include "WindowBoundsSettings.h"

namespace corvanta::settings
{
WindowBoundsSettings::WindowBoundsSettings() : properties (ManagedPropertiesFile::getInstance()) {}

bool WindowBoundsSettings::hasWindowBounds() const
{
    return properties->containsKey ("windowWidth") && properties->containsKey ("windowHeight");
}

juce::Rectangle<int> WindowBoundsSettings::getWindowBounds() const
{
    return { properties->getIntValue ("windowX"),
             properties->getIntValue ("windowY"),
             properties->getIntValue ("windowWidth"),
             properties->getIntValue ("windowHeight") };
}

void WindowBoundsSettings::setWindowBounds (juce::Rectangle<int> bounds)
{
    {
        // The four keys go together, so a reader on another thread never sees half a move.
        const juce::ScopedLock sl (properties->getLock());
        properties->setValue ("windowX", bounds.getX());
        properties->setValue ("windowY", bounds.getY());
        properties->setValue ("windowWidth", bounds.getWidth());
        properties->setValue ("windowHeight", bounds.getHeight());
    }

    properties->saveIfStillNeeded();
}
} // namespace corvanta::settings
