// The real program's window under Xvfb: what it draws, and what clicks and keys on it do to the
// stored settings and to what the bridge tells the pages.

#include "support/BridgeTestClients.h"
#include "support/DesktopWindows.h"
#include "support/ProgramLauncher.h"
#include "support/ScreenCapture.h"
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
using corvanta::test::ScreenCapture;

namespace
{
constexpr int startTimeout = 20000;
constexpr int bridgePort = 47111;

// A framework-drawn title bar of 32 pixels over a 1-pixel border on every side.
const juce::BorderSize<int> windowFrame (33, 1, 1, 1);

bool eventually (const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

juce::StringPairArray readSettings (const juce::File& file)
{
    juce::StringPairArray values;

    if (auto xml = juce::parseXML (file))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            values.set (value->getStringAttribute ("name"), value->getStringAttribute ("val"));

    return values;
}

void writeSettings (const juce::File& settingsFile, const juce::StringPairArray& values)
{
    juce::XmlElement root ("PROPERTIES");

    for (auto& key : values.getAllKeys())
    {
        auto* element = root.createNewChildElement ("VALUE");
        element->setAttribute ("name", key);
        element->setAttribute ("val", values[key]);
    }

    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (settingsFile));
}

juce::String runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output;
}

/** What the window's content shows, drawn in this process by the same classes with the same
    transform: the frame, and a panel with no devices and the given address. */
juce::Image renderExpectedContent (juce::Rectangle<int> content, juce::LookAndFeel& lookAndFeel)
{
    juce::Image image (juce::Image::RGB, content.getWidth(), content.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff141414));
    corvanta::ui::drawPanelFrame (g, MainComponent::getInsetArea (content.getWidth(), content.getHeight()));

    corvanta::ui::MidiConnectionPanel panel;
    panel.setLookAndFeel (&lookAndFeel);
    panel.hideFrame();
    panel.setBounds (MainComponent::margin, MainComponent::margin, MainComponent::panelWidth, MainComponent::panelHeight);
    panel.setCompanionInputDevices ({}, {});
    panel.setCompanionOutputDevices ({}, {});
    panel.setSurfaceInputDevices ({}, {});
    panel.setSurfaceOutputDevices ({}, {});
    panel.setStatusText ({});

    g.addTransform (juce::AffineTransform::translation ((float) MainComponent::margin, (float) MainComponent::margin)
                        .followedBy (MainComponent::getPanelTransform (content.getWidth(), content.getHeight())));
    panel.paintEntireComponent (g, true);
    panel.setLookAndFeel (nullptr);
    return image;
}

class DesktopWindowEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ProgramLauncher::getProgramFile().existsAsFile()) << "CORVANTA_PROGRAM is not set";
        home = juce::File::createTempFile ("home");
        program = std::make_unique<ProgramLauncher> (home);
    }

    void TearDown() override
    {
        program = nullptr;
        home.deleteRecursively();
    }

    /** Starts the program and waits until its window is up with its bounds and its bridge answers. */
    bool startProgram()
    {
        if (! program->start())
            return false;

        const auto windows = DesktopWindows::waitFor ("Corvanta", true, 1, startTimeout);

        if (windows.size() != 1)
            return false;

        windowId = windows[0];

        if (! eventually ([&] { return readSettings (program->getSettingsFile())["windowWidth"].getIntValue() > 0; }, startTimeout)
            || ! eventually ([&] { return corvanta::test::exchangeHttp (bridgePort, "GET", "/api/feedback-state").status == 200; }, startTimeout))
            return false;

        window = DesktopWindows::getGeometry (windowId);

        // Keep the pointer off the panel so that nothing is drawn highlighted.
        DesktopWindows::run ({ "xdotool", "mousemove", "--sync", "1270", "1015" });
        return true;
    }

    juce::Rectangle<int> content() const { return windowFrame.subtractedFrom (window); }

    /** A point of the 1000 x 660 panel on the screen. */
    juce::Point<int> panelPointOnScreen (juce::Point<float> point) const
    {
        const auto area = content();
        auto x = (float) MainComponent::margin + point.x, y = (float) MainComponent::margin + point.y;
        MainComponent::getPanelTransform (area.getWidth(), area.getHeight()).transformPoint (x, y);
        return area.getPosition() + juce::Point<int> (juce::roundToInt (x), juce::roundToInt (y));
    }

    juce::Rectangle<int> panelAreaOnScreen (juce::Rectangle<float> area) const
    {
        const auto topLeft = panelPointOnScreen (area.getTopLeft());
        const auto bottomRight = panelPointOnScreen (area.getBottomRight());
        return { topLeft, bottomRight };
    }

    bool clickPanel (juce::Point<float> point)
    {
        const auto onScreen = panelPointOnScreen (point);
        const auto clicked = DesktopWindows::click (onScreen.x, onScreen.y);
        DesktopWindows::run ({ "xdotool", "mousemove", "--sync", "1270", "1015" });
        return clicked;
    }

    juce::Image captureContent() const { return ScreenCapture::captureScreen().getClippedImage (content()); }

    juce::StringPairArray settings() const { return readSettings (program->getSettingsFile()); }

    juce::File home;
    std::unique_ptr<ProgramLauncher> program;
    juce::String windowId;
    juce::Rectangle<int> window;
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
    const auto qrImage = screen.getClippedImage (qrArea).rescaled (qrArea.getWidth() * 4, qrArea.getHeight() * 4, juce::Graphics::lowResamplingQuality);
    const auto qrFile = ScreenCapture::getArtefactFolder().getChildFile ("main-window-qr.png");
    ASSERT_TRUE (ScreenCapture::savePng (qrImage, qrFile));

    const auto decoded = runTool ({ "zbarimg", "--raw", "-q", "-Sbinary", qrFile.getFullPathName() }).trimEnd();
    EXPECT_EQ (decoded, corvanta::web::BridgeWebController::buildControlUrl());
    EXPECT_EQ (program->terminate(), 0);
}
