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
    // The four keys go together, in memory and on disk: setting them one by one would write
    // the file after each, so a reader, or a program ended in between, would find half a move.
    const juce::ScopedLock sl (properties->getLock());
    auto& values = properties->getAllProperties();
    bool changed = false;

    for (const auto& [key, value] : { std::pair { "windowX", bounds.getX() },
                                      std::pair { "windowY", bounds.getY() },
                                      std::pair { "windowWidth", bounds.getWidth() },
                                      std::pair { "windowHeight", bounds.getHeight() } })
    {
        if (! values.containsKey (key) || values[key] != juce::String (value))
        {
            values.set (key, juce::String (value));
            changed = true;
        }
    }

    if (! changed)
        return;

    properties->setNeedsToBeSaved (true);
    properties->saveIfStillNeeded();
}
} // namespace corvanta::settings
