// The program built with virtual MIDI ports, driven through its window: what the arranger lit
// on the pages is forgotten when Restore Defaults or Load Settings replaces the controls, so no
// page shows a colour for a control that no longer means what it meant.

#include "support/BridgeTestClients.h"
#include "support/DesktopWindows.h"
#include "support/FakeFileDialog.h"
#include "support/ProgramWindow.h"
#include "support/ScreenCapture.h"
#include "support/VirtualMidiFolder.h"
#include "support/Waiting.h"
#include "ui/FactoryResetConfirmationPanel.h"

#include <gtest/gtest.h>

using namespace corvanta::test;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

const juce::Rectangle<float> restoreDefaultsButton { 806, 298, 170, 34 };
const juce::Rectangle<float> loadSettingsButton { 806, 342, 170, 34 };

juce::var feedbackState() { return exchangeHttp (pageServerPort, "GET", "/api/feedback-state").json(); }

class FeedbackClearingEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = juce::File::createTempFile ("home");
        program = std::make_unique<ProgramLauncher> (home, juce::File (CORVANTA_FAKE_MIDI_PROGRAM));
        devices = std::make_unique<VirtualMidiFolder> (home);
        window = std::make_unique<ProgramWindow> (*program);

        devices->add ("arranger");
        juce::StringPairArray values;
        values.set ("midiInputDeviceIdentifier", "arranger");
        values.set ("midiOutputDeviceIdentifier", "arranger");
        ASSERT_TRUE (program->writeSettings (values));
    }

    void TearDown() override
    {
        window = nullptr;
        program = nullptr;
        home.deleteRecursively();
    }

    /** Starts the program and lets the arranger light User 1 (note 40), as the pages then see it. */
    void startAndLightAControl()
    {
        ASSERT_TRUE (program->start() && window->waitUntilShown());
        ASSERT_TRUE (waitFor ([] { return exchangeHttp (pageServerPort, "GET", "/api/connection-state").status == 200; }, patience));

        ASSERT_TRUE (devices->writeToInput ("arranger", "90 28 05\n"));
        ASSERT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 1; }, patience));
        ASSERT_EQ (feedbackState()["values"][0]["id"], juce::var ("control-1"));
    }

    juce::File home;
    std::unique_ptr<ProgramLauncher> program;
    std::unique_ptr<VirtualMidiFolder> devices;
    std::unique_ptr<ProgramWindow> window;
};
} // namespace

TEST_F (FeedbackClearingEndToEnd, RestoreDefaultsForgetsWhatTheArrangerLit)
{
    ASSERT_NO_FATAL_FAILURE (startAndLightAControl());
    ASSERT_TRUE (window->clickPanel (restoreDefaultsButton));

    // The confirmation is laid over the whole window; its Restore button is found where this
    // process lays out the same panel.
    corvanta::ui::FactoryResetConfirmationPanel confirmation;
    const auto content = window->content();
    confirmation.setBounds (0, 0, content.getWidth(), content.getHeight());
    const auto restore = content.getPosition() + confirmation.getChildComponent (2)->getBounds().getCentre();
    ASSERT_EQ (dynamic_cast<juce::Button*> (confirmation.getChildComponent (2))->getButtonText(), "Restore");

    // Shown, the confirmation dims the window's background.
    ASSERT_TRUE (waitFor ([&] { return ScreenCapture::captureScreen().getPixelAt (content.getX() + 3, content.getY() + 3).getRed() < 0x10; },
                          patience));
    ASSERT_TRUE (DesktopWindows::click (restore.x, restore.y));
    EXPECT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 0; }, patience));
    window->keepScreenshot ("restore-defaults-done");
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (FeedbackClearingEndToEnd, LoadingASettingsFileForgetsWhatTheArrangerLit)
{
    // A file that keeps User 1 on note 40 and asks for the black background, which shows it was read.
    const auto settingsFile = home.getChildFile ("Lit.corvanta");
    ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                               "<CORVANTA_SETTINGS version=\"1\"><APPEARANCE backgroundMode=\"black\"/>"
                                               "<WEB_CONTROLS><CONTROL identifier=\"control-1\" name=\"User 1\" type=\"note\" number=\"40\" channel=\"1\"/>"
                                               "</WEB_CONTROLS></CORVANTA_SETTINGS>\n"));
    FakeFileDialog dialog;
    dialog.choose (settingsFile);

    ASSERT_NO_FATAL_FAILURE (startAndLightAControl());
    ASSERT_TRUE (window->clickPanel (loadSettingsButton));

    EXPECT_TRUE (dialog.waitForLog (patience).contains ("[--title=Load Corvanta settings]\n"));
    EXPECT_TRUE (waitFor ([] { return feedbackState()["backgroundMode"] == juce::var ("black"); }, patience));
    EXPECT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 0; }, patience));

    // The arranger lights the same control again: the page sees it as it would before.
    ASSERT_TRUE (devices->writeToInput ("arranger", "90 28 06\n"));
    EXPECT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 1; }, patience));
    EXPECT_EQ (program->terminate(), 0);
}
