// The program built with virtual MIDI ports, driven through its window: what the arranger lit
// on the pages is forgotten when Restore Defaults or Load Settings replaces the controls, so no
// page shows a colour for a control that no longer means what it meant.

#include "support/BridgeTestClients.h"
#include "support/DesktopWindows.h"
#include "support/HiddenFileDialogTools.h"
#include "support/VirtualMidiWindowTest.h"
#include "support/Waiting.h"
#include "ui/FactoryResetConfirmationPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace corvanta::test;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

juce::var feedbackState() { return exchangeHttp (pageServerPort, "GET", "/api/feedback-state").json(); }

class FeedbackClearingEndToEnd : public VirtualMidiWindowTest
{
protected:

    /** Starts the program on the arranger's ports, with these settings besides, and lets the
        arranger light User 1 (note 40), as the pages then see it. */
    void startAndLightAControl (juce::StringPairArray settings = {})
    {
        ASSERT_TRUE (useArrangerDevice (settings));

        ASSERT_TRUE (program->start() && window->waitUntilShown());
        ASSERT_TRUE (waitFor ([] { return exchangeHttp (pageServerPort, "GET", "/api/connection-state").status == 200; }, patience));

        ASSERT_TRUE (devices->writeToInput ("arranger", "90 28 05\n"));
        ASSERT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 1; }, patience));
        ASSERT_EQ (feedbackState()["values"][0]["id"], juce::var ("control-1"));
    }
};
} // namespace

TEST_F (FeedbackClearingEndToEnd, RestoreDefaultsForgetsWhatTheArrangerLit)
{
    ASSERT_NO_FATAL_FAILURE (startAndLightAControl());

    ASSERT_TRUE (window->clickPanel (ProgramWindow::restoreDefaultsButton));
    ASSERT_TRUE (waitFor ([&] { return window->isDimmed(); }, patience));
    corvanta::ui::FactoryResetConfirmationPanel confirmation;
    const auto restore = window->dialogChildOnScreen (confirmation, 2);
    ASSERT_TRUE (DesktopWindows::click (restore.x, restore.y));

    EXPECT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 0; }, patience));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (FeedbackClearingEndToEnd, LoadingASettingsFileForgetsWhatTheArrangerLit)
{
    // The framework's own dialog, as on a machine without zenity or kdialog: the other tests that
    // load a file meet whichever this machine shows.
    HiddenFileDialogTools hiddenTools;
    juce::String error;
    ASSERT_TRUE (hiddenTools.isHidden (error)) << error;

    // It keeps User 1 on note 40 and asks for the black background, which shows that it was read.
    const auto file = home.getChildFile ("stage-settings/Lit.corvanta");
    ASSERT_TRUE (file.create().wasOk());
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<CORVANTA_SETTINGS version=\"1\"><APPEARANCE backgroundMode=\"black\"/>"
                                       "<WEB_CONTROLS><CONTROL identifier=\"control-1\" name=\"User 1\" type=\"note\" number=\"40\" channel=\"1\"/>"
                                       "</WEB_CONTROLS></CORVANTA_SETTINGS>\n"));
    ASSERT_NO_FATAL_FAILURE (startAndLightAControl());

    ASSERT_TRUE (window->clickPanel (ProgramWindow::loadSettingsButton));
    ASSERT_TRUE (DesktopWindows::chooseFileInDialog ("Load Corvanta settings", file));

    EXPECT_TRUE (waitFor ([] { return feedbackState()["backgroundMode"] == juce::var ("black"); }, patience));
    EXPECT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 0; }, patience));

    // The arranger lights the same control again: the page sees it as it would before.
    ASSERT_TRUE (devices->writeToInput ("arranger", "90 28 06\n"));
    EXPECT_TRUE (waitFor ([] { return feedbackState()["values"].size() == 1; }, patience));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (FeedbackClearingEndToEnd, RestoringDefaultsAmidABurstOfFeedbackLeavesEveryPageWithTheColoursTheProgramHolds)
{
    ASSERT_NO_FATAL_FAILURE (startAndLightAControl());

    // Four pages, each answered once, so that the program counts them all before the burst.
    std::vector<std::unique_ptr<TestWebSocketPage>> pages;

    for (int i = 0; i < 4; ++i)
    {
        pages.push_back (std::make_unique<TestWebSocketPage> (pageServerPort));
        ASSERT_TRUE (pages.back()->isOpen());
        ASSERT_TRUE (pages.back()->sendText ("not json"));
        ASSERT_TRUE (pages.back()->receiveText (patience).has_value());
    }

    // The arranger lights User 1 to 4 (notes 40 to 43) over and over with changing colours,
    // before, while and after the defaults are restored.
    std::atomic<bool> stopBurst { false };
    std::atomic<int> linesWritten { 0 };

    std::thread arranger ([&]
    {
        for (int line = 0; ! stopBurst; ++line)
        {
            char text[16];
            std::snprintf (text, sizeof (text), "90 %02X %02X\n", 0x28 + line % 4, 1 + (line * 7) % 127);

            // A pipe the program has not emptied yet takes the line a moment later, whole.
            while (! devices->writeToInput ("arranger", text, 0))
            {
                if (stopBurst)
                    return;

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            ++linesWritten;
        }
    });

    const auto restoreDefaults = [&]
    {
        if (! waitFor ([&] { return linesWritten > 200; }, patience) || ! window->clickPanel (ProgramWindow::restoreDefaultsButton)
            || ! waitFor ([&] { return window->isDimmed(); }, patience))
            return false;

        corvanta::ui::FactoryResetConfirmationPanel confirmation;
        const auto restore = window->dialogChildOnScreen (confirmation, 2);
        return DesktopWindows::click (restore.x, restore.y) && waitFor ([&] { return ! window->isDimmed(); }, patience);
    };

    const auto restored = restoreDefaults();
    const auto linesAtRestore = linesWritten.load();
    waitFor ([&] { return linesWritten > linesAtRestore + 200; }, patience);
    stopBurst = true;
    arranger.join();
    ASSERT_TRUE (restored);
    ASSERT_GT (linesWritten.load(), linesAtRestore + 200);

    // Every page has had every push once the pages fall quiet; what each shows last for a
    // control is what the program holds, and all four saw one history.
    std::vector<std::string> firstPagesPushes;

    for (size_t pageIndex = 0; pageIndex < pages.size(); ++pageIndex)
    {
        SCOPED_TRACE ("page " + std::to_string (pageIndex));
        auto seen = readFeedbackUntilQuiet (*pages[pageIndex], 1000);
        auto& shown = seen.lastVelocities;

        if (pageIndex == 0)
            firstPagesPushes = seen.pushes;
        else
            EXPECT_TRUE (seen.pushes == firstPagesPushes);

        const auto held = feedbackState()["values"];
        ASSERT_EQ (held.size(), 4);

        for (const auto& entry : *held.getArray())
        {
            SCOPED_TRACE (entry["id"].toString().toStdString());
            ASSERT_EQ (shown.count (entry["id"].toString()), 1u);
            EXPECT_EQ (shown[entry["id"].toString()], (int) entry["velocity"]);
        }
    }

    EXPECT_EQ (program->terminate(), 0);
}
