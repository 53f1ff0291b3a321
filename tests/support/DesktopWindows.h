#pragma once

#include <juce_graphics/juce_graphics.h>

namespace corvanta::test
{
/** The test display's top-level windows, read and driven through xdotool. */
struct DesktopWindows
{
    /** Windows whose title is exactly the given one; only mapped windows when onlyVisible. */
    static juce::StringArray find (const juce::String& title, bool onlyVisible);

    /** Waits until exactly `count` matching windows exist; returns them. */
    static juce::StringArray waitFor (const juce::String& title, bool onlyVisible, int count, int timeoutMilliseconds);

    static juce::Rectangle<int> getGeometry (const juce::String& windowId);
    static bool move (const juce::String& windowId, int x, int y);
    static bool click (int x, int y);

    /** Chooses this file in the file dialog with this title, whichever one the program shows on
        this machine (zenity's, kdialog's or the framework's own); true once the dialog closed.
        The time is for each step: the dialog to show, to take the keys, to close. */
    static bool chooseFileInDialog (const juce::String& title, const juce::File& file, int timeoutMilliseconds = 20000);

    static juce::String run (const juce::StringArray& command);
};
} // namespace corvanta::test
