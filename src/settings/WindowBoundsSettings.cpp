/*
 * Stores and reads the main window's position and size as four integer keys in the managed
 * properties file. A write stores all four keys at once, and a read fetches each key separately.
 */
#include "WindowBoundsSettings.h"

namespace corvanta::settings
{
// Every read and write goes through the pointer that ManagedPropertiesFile::getInstance() returns.
WindowBoundsSettings::WindowBoundsSettings() : properties (ManagedPropertiesFile::getInstance()) {}

bool WindowBoundsSettings::hasWindowBounds() const
{
    // Only the width and height keys are checked, so a store that has these but lacks windowX or
    // windowY still counts as having bounds.
    return properties->containsKey ("windowWidth") && properties->containsKey ("windowHeight");
}

juce::Rectangle<int> WindowBoundsSettings::getWindowBounds() const
{
    // Each field is read on its own, so callers check hasWindowBounds first.
    return { properties->getIntValue ("windowX"),
             properties->getIntValue ("windowY"),
             properties->getIntValue ("windowWidth"),
             properties->getIntValue ("windowHeight") };
}

void WindowBoundsSettings::setWindowBounds (juce::Rectangle<int> bounds)
{
    // The four keys go together, so that no reader finds half a move.
    properties->setValuesTogether ({ { "windowX", juce::String (bounds.getX()) },
                                     { "windowY", juce::String (bounds.getY()) },
                                     { "windowWidth", juce::String (bounds.getWidth()) },
                                     { "windowHeight", juce::String (bounds.getHeight()) } });
}
} // namespace corvanta::settings
