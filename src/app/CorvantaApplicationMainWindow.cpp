/*
 * Builds, sizes and places the main window, and keeps its last bounds in the settings. The
 * constructor sets the content, reads the frame border, limits the size, restores the stored
 * bounds or centred ones, and paints once while hidden. Only then does it show the window and
 * start saving, after which resized and moved store each change. chooseWindowBounds places the
 * window as a pure function of the display's user area and the stored bounds, keeping the
 * content's aspect ratio.
 */
#include "CorvantaApplication.h"

#include "settings/WindowBoundsSettings.h"
#include "ui/MainComponent.h"

namespace
{
// These are content limits; the frame border is added to them for the constrainer.
constexpr int minimumContentWidth = 760;
constexpr int minimumContentHeight = 502;
constexpr int maximumContentWidth = 2400;
constexpr int maximumContentHeight = 1584;
} // namespace

CorvantaApplication::MainWindow::MainWindow (const juce::String& name, std::function<void()> onCloseCallback)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            true),
      onClose (std::move (onCloseCallback)),
      settings (corvanta::settings::ManagedPropertiesFile::getInstance()),
      constrainer ((double) MainComponent::panelWidth / (double) MainComponent::panelHeight),
      aspectRatio ((double) MainComponent::panelWidth / (double) MainComponent::panelHeight)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);

    setContentOwned (new MainComponent(), false);
    setContentComponentSize (MainComponent::panelWidth, MainComponent::panelHeight);

    // The window is on the desktop but hidden: it shows only where it belongs.
    takeFrameBorderFromPeer();

    // jmax keeps each maximum from falling below its minimum.
    constrainer.setSizeLimits (minimumContentWidth + frameBorder.getLeftAndRight(),
                               minimumContentHeight + frameBorder.getTopAndBottom(),
                               juce::jmax (minimumContentWidth, maximumContentWidth) + frameBorder.getLeftAndRight(),
                               juce::jmax (minimumContentHeight, maximumContentHeight) + frameBorder.getTopAndBottom());
    setConstrainer (&constrainer);
    setResizable (true, true);

    restoreWindowBounds();

    // On X11 the framework's first paint of a window puts the window back where the window
    // thinks it is. Were that paint to come after the window shows, it would undo a move that
    // reached the display first (the user's, or a window manager's); done here, while the
    // window is still hidden, there is nothing to undo.
    if (auto* peer = getPeer())
    {
        peer->repaint (getLocalBounds());
        peer->performAnyPendingRepaintsNow();
    }

    setVisible (true);

    // Saving is enabled only now and runs at once, so even a first start stores its centred
    // bounds.
    boundsSavingEnabled = true;
    saveWindowBounds();
}

void CorvantaApplication::MainWindow::takeFrameBorderFromPeer()
{
    if (auto* peer = getPeer())
    {
        // Before the window is framed there may be no frame size yet. The last known border is
        // then kept, and resized asks again.
        if (const auto frame = peer->getFrameSizeIfPresent())
        {
            frameBorder = *frame;
            constrainer.setBorder (frameBorder);
        }
    }
}

void CorvantaApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    takeFrameBorderFromPeer();
    saveWindowBounds();
}

void CorvantaApplication::MainWindow::moved()
{
    juce::ResizableWindow::moved();
    saveWindowBounds();
}

void CorvantaApplication::MainWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose();
}

juce::Rectangle<int> CorvantaApplication::MainWindow::chooseWindowBounds (juce::Rectangle<int> userArea,
                                                                          std::optional<juce::Rectangle<int>> storedBounds)
{
    const double ratio = (double) MainComponent::panelWidth / (double) MainComponent::panelHeight;
    const auto ax = userArea.getX(), ay = userArea.getY(), aw = userArea.getWidth(), ah = userArea.getHeight();

    int x, y, w;

    if (storedBounds.has_value())
    {
        x = storedBounds->getX();
        y = storedBounds->getY();
        w = storedBounds->getWidth(); // the height always follows from the width
    }
    else
    {
        // With no stored bounds, the width is 80% of the area's width, at most the panel's own
        // width, and the height follows from the ratio. If that height exceeds 80% of the area's
        // height, the size is taken from the height instead. The window is then centred.
        w = juce::jmin (juce::roundToInt (aw * 0.8), MainComponent::panelWidth);
        auto h = juce::roundToInt (w / ratio);

        if (h > ah * 0.8)
        {
            h = juce::roundToInt (ah * 0.8);
            w = juce::roundToInt (h * ratio);
        }

        x = ax + aw / 2 - w / 2;
        y = ay + ah / 2 - h / 2;
    }

    const auto maxWidth = juce::jmin (aw, maximumContentWidth);
    const auto maxHeight = juce::jmin (ah, maximumContentHeight);

    // A width below the minimum is raised to it; otherwise it is capped at the area and the
    // maximum. The height follows and is capped, and the width is taken again from the height so
    // the ratio still holds after that cap.
    auto width = w < minimumContentWidth ? minimumContentWidth : juce::jmin (w, maxWidth);
    const auto height = juce::jmin (maxHeight, juce::roundToInt (width / ratio));
    width = juce::roundToInt (height * ratio);

    // Keeps the window inside the area. For an area starting at x 0 and 1920 wide, a stored x of
    // 1800 with a width of 760 gives left = min(1800, 1920 - 760) = 1160, and a negative x gives
    // 0.
    const auto left = x < ax ? ax : juce::jmin (x, ax + aw - width);
    const auto top = y < ay ? ay : juce::jmin (y, ay + ah - height);

    return { left, top, width, height };
}

void CorvantaApplication::MainWindow::restoreWindowBounds()
{
    juce::Rectangle<int> userArea;

    // With no primary display, the area stays an empty rectangle at the origin.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;

    corvanta::settings::WindowBoundsSettings boundsSettings;
    std::optional<juce::Rectangle<int>> stored;

    if (boundsSettings.hasWindowBounds())
        stored = boundsSettings.getWindowBounds();

    setBounds (chooseWindowBounds (userArea, stored));
}

void CorvantaApplication::MainWindow::saveWindowBounds()
{
    // Nothing is stored during construction, while the window is hidden, or at zero size.
    if (! boundsSavingEnabled || ! isVisible() || getWidth() <= 0 || getHeight() <= 0)
        return;

    corvanta::settings::WindowBoundsSettings boundsSettings;
    boundsSettings.setWindowBounds (getBounds());
    settings->saveIfStillNeeded();
}
