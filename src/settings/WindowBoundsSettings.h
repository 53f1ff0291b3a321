#pragma once

#include "ManagedPropertiesFile.h"

#include <juce_graphics/juce_graphics.h>

namespace corvanta::settings
{
/** The main window's outer bounds. */
class WindowBoundsSettings
{
public:
    WindowBoundsSettings();

    /** True when both a width and a height are stored, whatever their values. */
    bool hasWindowBounds() const;
    juce::Rectangle<int> getWindowBounds() const;
    void setWindowBounds (juce::Rectangle<int> bounds);

private:
    ManagedPropertiesFile* properties;
};
} // namespace corvanta::settings
