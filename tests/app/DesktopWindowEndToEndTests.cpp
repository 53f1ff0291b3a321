// The real program's window under Xvfb: what it draws, and what clicks and keys on it do to the
// stored settings and to what the bridge tells the pages.

#include "support/BridgeTestClients.h"
#include "support/DesktopWindows.h"
#include "support/FakeOpener.h"
#include "support/ProgramLauncher.h"
#include "support/ProgramStartup.h"
#include "support/ProgramWindow.h"
#include "support/QrCodeReader.h"
#include "support/ScreenCapture.h"
#include "app/SystemTrayController.h"
#include "settings/FactoryDefaults.h"
#include "settings/ManagedPropertiesFile.h"
#include "settings/WebControlSettings.h"
#include "ui/AboutPanel.h"
#include "ui/CorvantaLookAndFeel.h"
#include "ui/FactoryResetConfirmationPanel.h"
#include "ui/MainComponent.h"
#include "ui/MidiConnectionPanel.h"
#include "ui/PanelFrame.h"
#include "web/bridge/BridgeWebController.h"

#include <gtest/gtest.h>

#include <thread>

using corvanta::test::DesktopWindows;
using corvanta::test::ProgramLauncher;
using corvanta::test::ProgramWindow;
using corvanta::test::readQrCode;
using corvanta::test::ScreenCapture;
using corvanta::test::waitFor;
using corvanta::test::waitUntilServing;

namespace
{
// Milliseconds allowed for each wait while the program comes up: the window being placed, the
// bridge answering, and later the tray icon appearing.
constexpr int startTimeout = 20000;
// The port that waitUntilServing polls and that feedbackState() sends its GET to.
constexpr int bridgePort = 47111;

/** What the window's content shows, drawn in this process by the same classes with the same
    transform: the frame, and a panel with no devices and the given address. */
juce::Image renderExpectedContent (juce::Rectangle<int> content, juce::LookAndFeel& lookAndFeel)
{
    // Sized to the content rectangle so that its pixels line up one to one with the copy
    // captureContent makes; the final true clears it before drawing.
    juce::Image image (juce::Image::RGB, content.getWidth(), content.getHeight(), true);
    juce::Graphics g (image);
    // The same colour that startProgram waits for at the content's corner.
    g.fillAll (juce::Colour (0xff141414));
    // The frame is drawn in content coordinates from the inset area for this size, before any
    // transform is added to the context.
    corvanta::ui::drawPanelFrame (g, MainComponent::getInsetArea (content.getWidth(), content.getHeight()));

    corvanta::ui::MidiConnectionPanel panel;
    panel.setLookAndFeel (&lookAndFeel);
    // The frame is already in the image, so the panel must not draw a second one on top of it.
    panel.hideFrame();
    panel.setBounds (MainComponent::margin, MainComponent::margin, MainComponent::panelWidth, MainComponent::panelHeight);
    // Empty device lists and status text, so the comparison holds only if the program's panel
    // shows the same.
    panel.setCompanionInputDevices ({}, {});
    panel.setCompanionOutputDevices ({}, {});
    panel.setSurfaceInputDevices ({}, {});
    panel.setSurfaceOutputDevices ({}, {});
    panel.setStatusText ({});

    // The panel is moved by the margin first and then mapped by the panel transform for this
    // content size, so an area given in panel coordinates lands where panelAreaOnScreen puts it,
    // less the content's position.
    g.addTransform (juce::AffineTransform::translation ((float) MainComponent::margin, (float) MainComponent::margin)
                        .followedBy (MainComponent::getPanelTransform (content.getWidth(), content.getHeight())));
    panel.paintEntireComponent (g, true);
    // The look and feel belongs to the caller and outlives the panel, which is cleared of it
    // before it is destroyed.
    panel.setLookAndFeel (nullptr);
    return image;
}

// Each test gets a temporary home path, a launcher for the program that uses it, and a
// ProgramWindow built on that launcher; TearDown destroys them in reverse order and then deletes
// the home folder.
class DesktopWindowEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without the program file no test here can run; the message names the variable the runner
        // has to set.
        ASSERT_TRUE (ProgramLauncher::getProgramFile().existsAsFile()) << "CORVANTA_PROGRAM is not set";
        home = juce::File::createTempFile ("home");
        program = std::make_unique<ProgramLauncher> (home);
        programWindow = std::make_unique<ProgramWindow> (*program);
    }

    void TearDown() override
    {
        // The window helper was built from *program, so it is destroyed before the launcher.
        programWindow = nullptr;
        program = nullptr;
        home.deleteRecursively();
    }

    /** Starts the program and waits until its window is up with its bounds and its bridge answers. */
    bool startProgram()
    {
        // Each step returns false at once on failure, so the caller's ASSERT_TRUE stops the test
        // at the first step that failed.
        if (! program->start())
            return false;

        // Both waits share startTimeout, and the bridge wait starts only once the window has been
        // placed.
        if (! programWindow->waitUntilPlaced (startTimeout) || ! waitUntilServing (*program, bridgePort, startTimeout))
            return false;

        // Keep the pointer off the panel so that nothing is drawn highlighted.
        DesktopWindows::run ({ "xdotool", "mousemove", "1270", "1015" });

        // Painted once the window's background and the QR code's white card are on screen.
        return waitFor ([&]
        {
            // Each poll takes a fresh screenshot and needs two exact matches: a pixel 3 in from
            // the content's corner, and panel point (43, 283), which lies just inside the QR area
            // (41, 281, 136, 136) used below.
            const auto screen = ScreenCapture::captureScreen();
            const auto card = panelPointOnScreen ({ 43.0f, 283.0f });
            return screen.getPixelAt (content().getX() + 3, content().getY() + 3) == juce::Colour (0xff141414)
                && screen.getPixelAt (card.x, card.y) == juce::Colours::white;
        });
    }

    // Thin forwards to ProgramWindow, so the tests read in panel and content terms.
    bool isDimmed() const { return programWindow->isDimmed(); }
    juce::Point<int> dialogChildOnScreen (juce::Component& dialog, int childIndex) const { return programWindow->dialogChildOnScreen (dialog, childIndex); }

    juce::Rectangle<int> content() const { return programWindow->content(); }
    juce::Point<int> panelPointOnScreen (juce::Point<float> point) const { return programWindow->panelPointOnScreen (point); }
    juce::Rectangle<int> panelAreaOnScreen (juce::Rectangle<float> area) const { return programWindow->panelAreaOnScreen (area); }
    bool clickPanel (juce::Point<float> point) { return programWindow->clickPanel (point); }

    juce::Image captureContent() const
    {
        // The copy has its origin at the content's top left, the same frame as
        // renderExpectedContent's image, and no longer depends on the screenshot.
        const auto area = content();
        juce::Image copy (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        juce::Graphics (copy).drawImageAt (ScreenCapture::captureScreen().getClippedImage (area), 0, 0);
        return copy;
    }

    // A new GET and JSON parse on each call, so loops that call it see each change.
    juce::var feedbackState() const { return corvanta::test::exchangeHttp (bridgePort, "GET", "/api/feedback-state").json(); }

    // Read fresh from the program's stored settings on each call; the tests below poll it until a
    // key appears, changes or goes.
    juce::StringPairArray settings() const { return program->readSettings(); }

    juce::File home;
    std::unique_ptr<ProgramLauncher> program;
    std::unique_ptr<ProgramWindow> programWindow;
};
} // namespace

TEST_F (DesktopWindowEndToEnd, TheQrCodeOnScreenReadsAsTheControlPageAddress)
{
    ASSERT_TRUE (startProgram());

    const auto screen = ScreenCapture::captureScreen();
    ASSERT_TRUE (screen.isValid());
    EXPECT_TRUE (ScreenCapture::savePng (screen, ScreenCapture::getArtefactFolder().getChildFile ("main-window.png")));

    // A reader wants a few pixels per module; the code is drawn at less than one to one.
    const auto qrArea = panelAreaOnScreen ({ 41.0f, 281.0f, 136.0f, 136.0f }).expanded (6);
    // Four times the size in each direction, with low resampling quality so that module edges stay
    // hard: a 150-pixel crop becomes 600 pixels.
    const auto qrImage = screen.getClippedImage (qrArea).rescaled (qrArea.getWidth() * 4, qrArea.getHeight() * 4, juce::Graphics::lowResamplingQuality);
    ScreenCapture::savePng (qrImage, ScreenCapture::getArtefactFolder().getChildFile ("main-window-qr.png"));

    // The expected text comes from the bridge's own URL builder, so the test holds no address of
    // its own.
    EXPECT_EQ (readQrCode (qrImage), corvanta::web::BridgeWebController::buildControlUrl());
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (DesktopWindowEndToEnd, TextIsDrawnInInter)
{
    ASSERT_TRUE (startProgram());
    const auto onScreen = captureContent();

    corvanta::ui::CorvantaLookAndFeel inter;
    // Built with empty FontFiles, so it has no font files to draw with; the second render shows
    // what text looks like then.
    corvanta::ui::CorvantaLookAndFeel fallback (corvanta::ui::CorvantaLookAndFeel::FontFiles {});
    const auto withInter = renderExpectedContent (content(), inter);
    const auto withFallback = renderExpectedContent (content(), fallback);

    struct Case
    {
        const char* label;
        juce::Rectangle<float> panelArea;
    };

    // Areas in panel coordinates that hold text, so that the font decides most of their pixels.
    const Case cases[] = {
        { "title", { 24.0f, 24.0f, 230.0f, 54.0f } },
        { "header buttons", { 746.0f, 34.0f, 230.0f, 34.0f } },
        { "device captions", { 24.0f, 121.0f, 952.0f, 22.0f } },
        { "QR caption", { 214.0f, 276.0f, 310.0f, 28.0f } },
        { "settings buttons", { 624.0f, 298.0f, 352.0f, 78.0f } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Mapping to the screen and subtracting the content's position gives the same area in both
        // captured and rendered images.
        const auto area = panelAreaOnScreen (c.panelArea) - content().getPosition();
        const auto differencesToInter = ScreenCapture::countDifferentPixels (onScreen.getClippedImage (area), withInter.getClippedImage (area), 40);
        const auto differencesToFallback = ScreenCapture::countDifferentPixels (onScreen.getClippedImage (area), withFallback.getClippedImage (area), 40);

        // The screen may differ from the intended font by at most 10 pixels, and from the fallback
        // by more than ten times that, never less than 100: 3 differences need over 100 from the
        // fallback, 25 need over 250.
        EXPECT_LE (differencesToInter, 10);
        EXPECT_GT (differencesToFallback, 10 * juce::jmax (differencesToInter, 10));
    }

    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (DesktopWindowEndToEnd, RestoringDefaultsResetsFeedbackAndControlsButKeepsDevicesAndMode)
{
    // A changed control as the program stores it.
    auto control = corvanta::settings::FactoryDefaults::getControl ("control-1", "Button 1");
    // Stored through WebControlSettings and read back from the properties file, so the seeded
    // value is in the program's own stored form.
    control.name = "Renamed";
    corvanta::settings::WebControlSettings().storeControl (control);

    juce::StringPairArray seeded;
    seeded.set ("webControl.control-1", corvanta::settings::ManagedPropertiesFile::getInstance()->getValue ("webControl.control-1"));
    seeded.set ("webControlIdentifiers", "control-1");
    seeded.set ("feedbackPaletteVelocity", "20");
    seeded.set ("overallFeedbackIntensity", "30");
    seeded.set ("visualFeedbackLengthMs", "70");
    seeded.set ("webMomentum", "0");
    seeded.set ("midiInputDeviceIdentifier", "arranger-in");
    seeded.set ("midiOutputDeviceIdentifier", "arranger-out");
    seeded.set ("surfaceMidiInputDeviceIdentifier", "surface-in");
    seeded.set ("surfaceMidiOutputDeviceIdentifier", "surface-out");
    seeded.set ("controlConnectionMode", "2");
    // Written before the program starts, so these are the settings it begins with.
    ASSERT_TRUE (program->writeSettings (seeded));

    ASSERT_TRUE (startProgram());
    ASSERT_TRUE (programWindow->clickPanel (ProgramWindow::restoreDefaultsButton));
    ASSERT_TRUE (waitFor ([&] { return isDimmed(); }));

    corvanta::ui::FactoryResetConfirmationPanel dialog;
    const auto restore = dialogChildOnScreen (dialog, 2);
    ASSERT_TRUE (DesktopWindows::click (restore.x, restore.y));

    // The palette velocity key going away is the sign that the reset has been stored; the window
    // going undimmed comes next, and only then are all keys read.
    ASSERT_TRUE (waitFor ([&] { return ! settings().containsKey ("feedbackPaletteVelocity"); }));
    ASSERT_TRUE (waitFor ([&] { return ! isDimmed(); }));

    const auto after = settings();

    // These keys must be gone after Restore Defaults.
    for (auto* key : { "webControl.control-1", "webControlIdentifiers", "overallFeedbackIntensity", "visualFeedbackLengthMs", "webMomentum" })
        EXPECT_FALSE (after.containsKey (key)) << key;

    // These keys must keep exactly the seeded values.
    for (auto* key : { "midiInputDeviceIdentifier", "midiOutputDeviceIdentifier", "surfaceMidiInputDeviceIdentifier",
                       "surfaceMidiOutputDeviceIdentifier", "controlConnectionMode" })
        EXPECT_EQ (after[key], seeded[key]) << key;

    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (DesktopWindowEndToEnd, AboutShowsTheVersionAndEscapeClosesIt)
{
    ASSERT_TRUE (startProgram());
    ASSERT_FALSE (isDimmed());

    // The centre of a 108 by 34 button whose top left is (867, 34), inside the header-buttons area
    // of the font test.
    ASSERT_TRUE (clickPanel ({ 867.0f + 54.0f, 34.0f + 17.0f }));
    ASSERT_TRUE (waitFor ([&] { return isDimmed(); }));

    // The dialog on screen is the one this process draws, text included.
    corvanta::ui::CorvantaLookAndFeel lookAndFeel;
    corvanta::ui::AboutPanel dialog;
    dialog.setLookAndFeel (&lookAndFeel);
    // The local dialog covers the whole content, as the one in the window does, so its box lands
    // where the window draws it.
    dialog.setBounds (0, 0, content().getWidth(), content().getHeight());
    dialog.setVisible (true);
    // Checked before any drawing, so a wrong version fails here by itself rather than as pixel
    // differences.
    ASSERT_TRUE (dialog.getMessageText().contains (juce::String ("\nVersion ") + JUCE_APPLICATION_VERSION_STRING + "\n"));

    juce::Image expected (juce::Image::RGB, content().getWidth(), content().getHeight(), true);
    {
        juce::Graphics g (expected);
        // The Graphics lives in its own block, so it is gone before the image is read.
        dialog.paintEntireComponent (g, true);
    }
    dialog.setLookAndFeel (nullptr);

    // Only the box is compared; outside it the window shows the dimmed panel, which this render
    // does not draw.
    const auto box = dialog.getBoxArea();
    const auto onScreen = captureContent();
    ScreenCapture::savePng (onScreen, ScreenCapture::getArtefactFolder().getChildFile ("about-dialog.png"));
    EXPECT_LE (ScreenCapture::countDifferentPixels (onScreen.getClippedImage (box), expected.getClippedImage (box), 40), 10);

    // The key goes to the program's window by id, not to whichever window has focus.
    DesktopWindows::run ({ "xdotool", "key", "--window", programWindow->getWindowId(), "Escape" });
    EXPECT_TRUE (waitFor ([&] { return ! isDimmed(); }));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (DesktopWindowEndToEnd, ADialogKeepsTheKeyboardAfterTabAndAfterAClickOnItsButtons)
{
    // Records what the program asks to open; waitForLog returns that record.
    corvanta::test::FakeOpener opener;
    ASSERT_TRUE (startProgram());
    const auto pressKeys = [&] (std::initializer_list<const char*> keys)
    {
        // All keys go in one xdotool call, pressed in the given order.
        juce::StringArray command { "xdotool", "key", "--window", programWindow->getWindowId() };

        for (auto* key : keys)
            command.add (key);

        DesktopWindows::run (command);
    };

    // Tab finds nothing behind the dimmed panel to move to: Escape still closes the dialog.
    ASSERT_TRUE (clickPanel ({ 867.0f + 54.0f, 34.0f + 17.0f }));
    ASSERT_TRUE (waitFor ([&] { return isDimmed(); }));
    pressKeys ({ "Tab", "Tab", "Tab", "Escape" });
    EXPECT_TRUE (waitFor ([&] { return ! isDimmed(); }));

    // After Terms, Return closes the dialog instead of pressing Terms again.
    ASSERT_TRUE (clickPanel ({ 867.0f + 54.0f, 34.0f + 17.0f }));
    ASSERT_TRUE (waitFor ([&] { return isDimmed(); }));
    corvanta::ui::AboutPanel dialog;
    // Child 2 of a locally made panel gives the position of the button whose click the opener then
    // logs.
    const auto terms = dialogChildOnScreen (dialog, 2);
    ASSERT_TRUE (DesktopWindows::click (terms.x, terms.y));
    EXPECT_EQ (opener.waitForLog(), "[https://www.halvornsonic.com/terms]\n");
    // Read right after the log arrives, while the dialog is still meant to be up.
    EXPECT_TRUE (isDimmed()) << "Terms leaves the dialog open";

    pressKeys ({ "Return" });
    EXPECT_TRUE (waitFor ([&] { return ! isDimmed(); }));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (DesktopWindowEndToEnd, PaletteSlidersStoreTheirValueAtOnceAndThePagesSeeIt)
{
    ASSERT_TRUE (startProgram());

    struct Case
    {
        int row;
        const char* storedKey;
        const char* stateKey; // in GET /api/feedback-state, or null
        int minimum, maximum;
    };

    const Case cases[] = {
        { 0, "feedbackPaletteVelocity", nullptr, 0, 127 },
        { 1, "overallFeedbackIntensity", "globalColorIntensity", 0, 100 },
        { 2, "hapticIntensity", "hapticIntensity", 0, 100 },
        { 3, "visualFeedbackIntensity", "visualFeedbackIntensity", 0, 100 },
        { 4, "visualFeedbackLengthMs", "visualFeedbackLengthMs", 10, 100 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.storedKey);
        const auto range = (float) (c.maximum - c.minimum);
        // -1 when the key is not stored yet, which makes the click below go to 80 %.
        const auto before = settings().containsKey (c.storedKey) ? settings()[c.storedKey].getIntValue() : -1;
        // The click goes to the far side of the stored value: velocity 100 on 0 to 127 is above
        // the middle, so 0.2 is chosen and 25.4 is expected; absent, 0.8 gives 101.6.
        const auto fraction = before >= 0 && (float) (before - c.minimum) / range > 0.5f ? 0.2f : 0.8f;

        // The slider's track runs inside its bounds less the thumb's radius at each end.
        const auto sliderX = 24.0f + 390.0f, sliderWidth = 496.0f, thumbInset = 8.0f;
        // Rows are 21 high from 468, and the centre adds 10.5: row 2 is at y 520.5.
        const auto y = 464.0f + 4.0f + 21.0f * (float) c.row + 10.5f;
        // x = 422 + fraction × 480, so 0.8 clicks at panel x 806.
        ASSERT_TRUE (clickPanel ({ sliderX + thumbInset + fraction * (sliderWidth - 2.0f * thumbInset), y }));

        const auto expected = (float) c.minimum + fraction * range;
        // The wait ends only on a value different from before, so a click that missed fails here
        // rather than passing on the old value.
        ASSERT_TRUE (waitFor ([&] { return settings().containsKey (c.storedKey) && settings()[c.storedKey].getIntValue() != before; }));
        const auto stored = settings()[c.storedKey].getIntValue();
        // Within 5 % of the range: about 6.35 for 0 to 127, 5 for 0 to 100.
        EXPECT_NEAR ((float) stored, expected, range * 0.05f);

        // The palette velocity has no key in the feedback state, so only the stored value is
        // checked for it.
        if (c.stateKey != nullptr)
        {
            EXPECT_EQ ((int) feedbackState()[c.stateKey], stored);
        }
    }

    // The intensity sliders also switch their feedback on (above 0).
    EXPECT_TRUE ((bool) feedbackState()["hapticFeedbackEnabled"]);
    EXPECT_TRUE ((bool) feedbackState()["visualFeedbackEnabled"]);
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (DesktopWindowEndToEnd, TheTrayMenuBringsTheWindowBackAndQuits)
{
    ASSERT_TRUE (startProgram());

    // Exactly one visible window carrying the tray's name is expected.
    const auto trays = DesktopWindows::waitFor (corvanta::app::SystemTrayController::windowName, true, 1, startTimeout);
    ASSERT_EQ (trays.size(), 1);
    const auto tray = DesktopWindows::getGeometry (trays[0]);
    EXPECT_EQ (tray.getWidth(), 22);
    EXPECT_EQ (tray.getHeight(), 22);

    // Opens the menu and points at the item, counted from the top (1) or the bottom (-1).
    const auto openMenuAndFindItem = [&] (int itemFromEdge) -> std::optional<juce::Point<int>>
    {
        if (! DesktopWindows::click (tray.getCentreX(), tray.getCentreY()))
            return std::nullopt;

        // The menu is found by its window name; more than one or none makes the helper give up.
        const auto menus = DesktopWindows::waitFor ("menu", true, 1, 10000);
        ScreenCapture::savePng (ScreenCapture::captureScreen(), ScreenCapture::getArtefactFolder().getChildFile ("tray-menu.png"));

        if (menus.size() != 1)
            return std::nullopt;

        // The framework's menu takes no click in its first 250 ms, so that the release of the
        // click that opened it chooses nothing; nothing on screen shows when that time is over.
        std::this_thread::sleep_for (std::chrono::milliseconds (400));

        // Items are 21 pixels high inside a 1-pixel border.
        const auto menu = DesktopWindows::getGeometry (menus[0]);
        // Border 1, then the middle of a 21-pixel item: for a menu from y 500 to 600, the top item
        // is at 511 and the bottom one at 588.
        const auto item = itemFromEdge > 0 ? juce::Point<int> (menu.getCentreX(), menu.getY() + 1 + 10)
                                           : juce::Point<int> (menu.getCentreX(), menu.getBottom() - 1 - 11);

        // Pointing at the item first: it is drawn highlighted once the menu has taken the move.
        DesktopWindows::run ({ "xdotool", "mousemove", juce::String (item.x), juce::String (item.y) });

        // The highlight shows as a blue channel above 0x60 near the menu's left edge on the item's
        // row; without it the later click could land before the menu takes input.
        if (! waitFor ([&] { return ScreenCapture::captureScreen().getPixelAt (menu.getX() + 3, item.y).getBlue() > 0x60; }))
            return std::nullopt;

        return item;
    };

    // Hidden by its close button, the window comes back through Setup.
    const auto window = programWindow->getWindowBounds();
    // A point 14 from the right and 16 below the top of the window's bounds, where its close
    // button is clicked.
    ASSERT_TRUE (DesktopWindows::click (window.getRight() - 14, window.getY() + 16));
    // Zero visible windows named Corvanta means the window is hidden.
    ASSERT_EQ (DesktopWindows::waitFor ("Corvanta", true, 0, 10000).size(), 0);

    const auto setup = openMenuAndFindItem (1);
    ASSERT_TRUE (setup.has_value());
    // Clicks where the pointer was left, on the item the helper highlighted.
    DesktopWindows::run ({ "xdotool", "click", "1" });
    EXPECT_EQ (DesktopWindows::waitFor ("Corvanta", true, 1, 10000).size(), 1);

    const auto quit = openMenuAndFindItem (-1);
    ASSERT_TRUE (quit.has_value());
    DesktopWindows::run ({ "xdotool", "click", "1" });
    EXPECT_EQ (program->waitForExit (20000), 0);
    // The bounds stored after the quit must equal those read before the window was hidden, so the
    // settings file was written whole.
    EXPECT_EQ (juce::Rectangle<int> (settings()["windowX"].getIntValue(), settings()["windowY"].getIntValue(),
                                     settings()["windowWidth"].getIntValue(), settings()["windowHeight"].getIntValue()),
               window) << "the settings file is whole after the quit";
}
