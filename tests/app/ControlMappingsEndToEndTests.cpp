// The real program with a page's WebSocket open: whatever writes the control mappings (a REST
// client, Restore Defaults or Load Settings in the window), the page is told at once, with the
// revision that the feedback-state reply it polls then carries.

#include "support/BridgeTestClients.h"
#include "support/DesktopWindows.h"
#include "support/ProgramWindowTest.h"
#include "support/Waiting.h"
#include "settings/FactoryDefaults.h"
#include "settings/FeedbackAppearanceSettings.h"
#include "settings/SettingsFileCoordinator.h"
#include "settings/WebControlSettings.h"
#include "settings/WebInterfaceSettings.h"
#include "ui/FactoryResetConfirmationPanel.h"

#include <gtest/gtest.h>

using namespace corvanta;
using test::controlMappingsPush;
using test::controlMappingsRevisionIn;
using test::DesktopWindows;
using test::HttpExchange;
using test::ProgramWindow;
using test::TestWebSocketPage;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

/** control-1 as the program now maps it: "note 54 on channel 1". */
juce::String mappingOfFirstButton()
{
    const auto control = test::requestProgramPage ("POST", "/api/control-configuration", R"({"operation":"get","id":"control-1"})").json()["control"];
    return control["messageType"].toString() + " " + control["messageNumber"].toString() + " on channel " + control["midiChannel"].toString();
}

class ControlMappingsEndToEnd : public test::ProgramWindowTest
{
protected:
    /** A settings file in which control-1 is note 77 on channel 3, written as Save Settings writes one. */
    juce::File writeSettingsFile (const juce::File& folder)
    {
        settings::WebControlSettings controls;
        auto control = settings::FactoryDefaults::getControl ("control-1", {});
        control.number = 77;
        control.channel = 3;
        controls.replaceControls ({ control });

        settings::FeedbackAppearanceSettings appearance;
        settings::WebInterfaceSettings page;
        const auto file = folder.getChildFile ("Stage.corvanta");
        juce::String error;
        EXPECT_TRUE (settings::SettingsFileCoordinator::exportToFile (file, controls, appearance, page, error)) << error;
        return file;
    }
};
} // namespace

TEST_F (ControlMappingsEndToEnd, AnOpenPageIsToldOfEveryChangeOfTheMappingsWhoeverMadeIt)
{
    const auto folder = home.getChildFile ("stage-settings");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto settingsFile = writeSettingsFile (folder);
    ASSERT_TRUE (settingsFile.existsAsFile());

    ASSERT_TRUE (program->start() && window->waitUntilShown());
    ASSERT_TRUE (test::waitFor ([] { return test::requestProgramPage ("GET", "/api/feedback-state").status == 200; }, patience));

    TestWebSocketPage page (pageServerPort);
    ASSERT_TRUE (page.isOpen());
    auto revision = controlMappingsRevisionIn (test::requestProgramPage ("GET", "/api/feedback-state"));
    ASSERT_GT (revision, 0u);

    /** The push that the change made, past the arranger's pushes, and the poll that agrees with it. */
    const auto expectToldOfOneChange = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        ++revision;
        std::optional<std::string> push;

        do
            push = page.receiveText (patience);
        while (push.has_value() && push->find ("\"tomber-state-changed\"") != std::string::npos);

        EXPECT_EQ (push, controlMappingsPush (revision));
        EXPECT_EQ (controlMappingsRevisionIn (test::requestProgramPage ("GET", "/api/feedback-state")), revision);
    };

    // A page's editor saves a mapping: its own reply carries the revision the others are told.
    const auto saved = test::requestProgramPage ("POST", "/api/control-configuration",
                                R"({"operation":"set","id":"control-1","name":"Button 1","messageType":"note","messageNumber":54,"midiChannel":1})");
    ASSERT_EQ (saved.status, 200);
    EXPECT_EQ (controlMappingsRevisionIn (saved), revision + 1);
    expectToldOfOneChange ("saved in a page's editor");
    EXPECT_EQ (mappingOfFirstButton(), "note 54 on channel 1");

    // Restore Defaults, confirmed in the panel that dims the window.
    ASSERT_TRUE (window->clickPanel (ProgramWindow::restoreDefaultsButton));
    ASSERT_TRUE (test::waitFor ([&] { return window->isDimmed(); }));

    ui::FactoryResetConfirmationPanel confirmation;
    const auto restore = window->dialogChildOnScreen (confirmation, 2);
    ASSERT_TRUE (DesktopWindows::click (restore.x, restore.y));
    expectToldOfOneChange ("Restore Defaults");
    EXPECT_EQ (mappingOfFirstButton(), "note 40 on channel 1");

    // Load Settings, with the file chosen in whichever dialog this machine shows.
    ASSERT_TRUE (window->clickPanel (ProgramWindow::loadSettingsButton));
    ASSERT_TRUE (DesktopWindows::chooseFileInDialog ("Load Corvanta settings", settingsFile));
    expectToldOfOneChange ("Load Settings");
    EXPECT_EQ (mappingOfFirstButton(), "note 77 on channel 3");

    // A page resets the control.
    ASSERT_EQ (test::requestProgramPage ("POST", "/api/control-configuration", R"({"operation":"reset","id":"control-1"})").status, 200);
    expectToldOfOneChange ("reset in a page's editor");

    EXPECT_EQ (program->terminate(), 0);
}
