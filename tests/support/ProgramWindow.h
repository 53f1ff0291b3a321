#pragma once

#include "ProgramLauncher.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvanta::test
{
/** The main window of a program that a test started, driven as a user would: points of the
    1000 x 660 panel found on the screen, clicks and keys through xdotool, pictures of what it
    shows, and the settings it stores.
*/
class ProgramWindow
{
public:
    explicit ProgramWindow (ProgramLauncher& program);

    /** Waits until the window is shown and has stored its bounds; false when it never did. */
    bool waitUntilShown (int timeoutMilliseconds = 20000);

    /** Waits until the window shows where its stored bounds say, without waiting for it to be
        drawn; false when it never did. */
    bool waitUntilPlaced (int timeoutMilliseconds = 20000);

    const juce::String& getWindowId() const { return windowId; }
    juce::Rectangle<int> getWindowBounds() const { return window; }

    /** The window's content, inside its frame, on the screen. */
    juce::Rectangle<int> content() const;

    juce::Point<int> panelPointOnScreen (juce::Point<float> point) const;
    juce::Rectangle<int> panelAreaOnScreen (juce::Rectangle<float> area) const;

    /** Clicks a point or the middle of an area of the panel, then moves the pointer out of the way. */
    bool clickPanel (juce::Point<float> point);
    bool clickPanel (juce::Rectangle<float> area);

    /** Opens a device box and picks the item that many places below the selected one. */
    bool pickInBox (juce::Rectangle<float> box, int stepsDown);

    /** What an area of the panel shows now. */
    juce::Image capturePanel (juce::Rectangle<float> area) const;

    /** Whether a dialog dims the window: its background is darker than the window's own. */
    bool isDimmed() const;

    /** Where the middle of a child of a dialog laid out over the whole content lies on the screen. */
    juce::Point<int> dialogChildOnScreen (juce::Component& dialog, int childIndex) const;

    /** Keeps a picture of the whole screen in the build tree's test-artefacts folder. */
    void keepScreenshot (const juce::String& name) const;

    /** The stored settings as name and value. */
    juce::StringPairArray readSettings() const;

    ProgramLauncher& getProgram() { return program; }

    // Where the panel's children lie, in panel coordinates.
    static inline const juce::Rectangle<float> resetButton { 266, 34, 104, 34 };
    static inline const juce::Rectangle<float> userManualButton { 746, 34, 109, 34 };
    static inline const juce::Rectangle<float> refreshDevicesButton { 624, 298, 170, 34 };
    static inline const juce::Rectangle<float> restoreDefaultsButton { 806, 298, 170, 34 };
    static inline const juce::Rectangle<float> saveSettingsButton { 624, 342, 170, 34 };
    static inline const juce::Rectangle<float> loadSettingsButton { 806, 342, 170, 34 };
    static inline const juce::Rectangle<float> companionInputBox { 24, 143, 464, 32 };
    static inline const juce::Rectangle<float> companionOutputBox { 24, 209, 464, 32 };
    static inline const juce::Rectangle<float> surfaceInputBox { 512, 143, 464, 32 };
    static inline const juce::Rectangle<float> surfaceOutputBox { 512, 209, 464, 32 };
    static inline const juce::Rectangle<float> qrCode { 41, 281, 136, 136 };

private:
    ProgramLauncher& program;
    juce::String windowId;
    juce::Rectangle<int> window;
};

/** Reads the QR code in an image; empty when there is none. */
juce::String decodeQrCode (const juce::Image& image);
} // namespace corvanta::test
