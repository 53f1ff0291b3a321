#include "ProgramWindow.h"

#include "DesktopWindows.h"
#include "ProgramStartup.h"
#include "QrCodeReader.h"
#include "ScreenCapture.h"
#include "Waiting.h"
#include "ui/MainComponent.h"


namespace corvanta::test
{
namespace
{
// A framework-drawn title bar of 32 pixels over a 1-pixel border on every side.
const juce::BorderSize<int> windowFrame (33, 1, 1, 1);

constexpr int menuPatience = 20000;

void movePointerAway()
{
    // Without --sync: that waits for the pointer to move, which it never does when it is there
    // already (from an earlier window of the same test, say), and the run ends only when it is
    // killed. The display has moved it by the time xdotool has closed its connection.
    DesktopWindows::run ({ "xdotool", "mousemove", "1270", "1015" });
}
} // namespace

juce::String decodeQrCode (const juce::Image& image)
{
    // A reader wants a few pixels per module; the code is drawn at about one to one.
    return readQrCode (image.rescaled (image.getWidth() * 4, image.getHeight() * 4, juce::Graphics::lowResamplingQuality));
}

ProgramWindow::ProgramWindow (ProgramLauncher& programToDrive) : program (programToDrive) {}

bool ProgramWindow::waitUntilShown (int timeoutMilliseconds)
{
    const auto windows = DesktopWindows::waitFor ("Corvanta", true, 1, timeoutMilliseconds);

    if (windows.size() != 1)
        return false;

    windowId = windows[0];

    // The window shows before its stored bounds are applied; once they are saved it is in place.
    if (! waitFor ([this] { return readSettings()["windowWidth"].getIntValue() > 0; }, timeoutMilliseconds))
        return false;

    window = DesktopWindows::getGeometry (windowId);
    movePointerAway();

    // Shown is not yet drawn: wait for the red capital of the title.
    const juce::Rectangle<float> titleInitial { 24, 24, 39, 54 };

    return ! window.isEmpty() && waitFor ([&]
    {
        const auto title = capturePanel (titleInitial);

        for (int y = 0; y < title.getHeight(); ++y)
            for (int x = 0; x < title.getWidth(); ++x)
                if (const auto pixel = title.getPixelAt (x, y); pixel.getRed() > 150 && pixel.getGreen() < 100)
                    return true;

        return false;
    }, timeoutMilliseconds);
}

bool ProgramWindow::waitUntilPlaced (int timeoutMilliseconds)
{
    windowId = waitForPlacedMainWindow (program, timeoutMilliseconds);
    window = DesktopWindows::getGeometry (windowId);
    return windowId.isNotEmpty() && ! window.isEmpty();
}

juce::Rectangle<int> ProgramWindow::content() const
{
    return windowFrame.subtractedFrom (window);
}

juce::Point<int> ProgramWindow::panelPointOnScreen (juce::Point<float> point) const
{
    const auto area = content();
    auto x = (float) MainComponent::margin + point.x, y = (float) MainComponent::margin + point.y;
    MainComponent::getPanelTransform (area.getWidth(), area.getHeight()).transformPoint (x, y);
    return area.getPosition() + juce::Point<int> (juce::roundToInt (x), juce::roundToInt (y));
}

juce::Rectangle<int> ProgramWindow::panelAreaOnScreen (juce::Rectangle<float> area) const
{
    return { panelPointOnScreen (area.getTopLeft()), panelPointOnScreen (area.getBottomRight()) };
}

bool ProgramWindow::clickPanel (juce::Point<float> point)
{
    const auto onScreen = panelPointOnScreen (point);
    const auto clicked = DesktopWindows::click (onScreen.x, onScreen.y);
    movePointerAway();
    return clicked;
}

bool ProgramWindow::clickPanel (juce::Rectangle<float> area)
{
    return clickPanel (area.getCentre());
}

bool ProgramWindow::pickInBox (juce::Rectangle<float> box, int stepsDown)
{
    const auto point = panelPointOnScreen (box.getCentre());

    if (! DesktopWindows::click (point.x, point.y))
        return false;

    // The list opens in a window of its own, named "menu", with the selected item marked; it
    // takes the keys until it closes. A busy machine's program can take seconds to open or
    // close it, so the limits are those of a window's first showing.
    if (DesktopWindows::waitFor ("menu", true, 1, menuPatience).size() != 1)
        return false;

    juce::StringArray keys { "xdotool", "key", "--delay", "50" };

    for (int i = 0; i < stepsDown; ++i)
        keys.add ("Down");

    keys.add ("Return");
    DesktopWindows::run (keys);
    movePointerAway();
    return DesktopWindows::waitFor ("menu", true, 0, menuPatience).isEmpty();
}

juce::Image ProgramWindow::capturePanel (juce::Rectangle<float> area) const
{
    return ScreenCapture::captureScreen().getClippedImage (panelAreaOnScreen (area));
}

bool ProgramWindow::isDimmed() const
{
    const auto pixel = ScreenCapture::captureScreen().getPixelAt (content().getX() + 3, content().getY() + 3);
    return pixel.getRed() < 0x10;
}

juce::Point<int> ProgramWindow::dialogChildOnScreen (juce::Component& dialog, int childIndex) const
{
    dialog.setBounds (content().withZeroOrigin());
    return content().getPosition() + dialog.getChildComponent (childIndex)->getBounds().getCentre();
}

void ProgramWindow::keepScreenshot (const juce::String& name) const
{
    ScreenCapture::savePng (ScreenCapture::captureScreen(), ScreenCapture::getArtefactFolder().getChildFile (name + ".png"));
}

juce::StringPairArray ProgramWindow::readSettings() const
{
    return program.readSettings();
}
} // namespace corvanta::test
