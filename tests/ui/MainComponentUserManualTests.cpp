// The User Manual button hands the manual to the desktop's opener. An opener that finds no
// application for it says so only when it ends, after the button's press has returned.

#include "support/BridgeTestClients.h"
#include "support/FakeArranger.h"
#include "support/FakeMidiPortBackend.h"
#include "support/FakeOpener.h"
#include "support/MessageLoop.h"
#include "support/SettingsStoreForTests.h"
#include "ui/MainComponentTestAccess.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Access = MainComponentTestAccess;

TEST (MainComponentUserManual, AnOpenerThatEndsInFailureIsShownAndOneThatOpensOrKeepsRunningIsNot)
{
    struct Case
    {
        const char* opener;
        int exitStatus;
        bool keepsRunning;
        const char* warning;     // empty: none
    };

    const Case cases[] = {
        { "no application for PDF files", 3, false, "User Manual: Could not open User Manual.pdf." },
        // Its failure comes once its component is gone, while the next case runs, and reaches nothing.
        { "runs the viewer itself", 4, true, "" },
        { "opened", 0, false, "" },
        { "the application refused", 4, false, "User Manual: Could not open User Manual.pdf." },
    };

    // The walk from the working folder finds a manual, wherever the test was built.
    juce::TemporaryFile place ("manual");
    ASSERT_TRUE (place.getFile().createDirectory().wasOk());
    ASSERT_TRUE (place.getFile().getChildFile ("User Manual.pdf").replaceWithText ("%PDF-1.4\n"));
    const auto savedWorkingFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (place.getFile().setAsCurrentWorkingDirectory());

    test::FakeMidiPortBackend midi;
    test::FakeArranger arranger;
    arranger.stopListening();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opener);
        test::clearSettingsStore();
        test::FakeOpener opener (c.exitStatus, c.keepsRunning);
        juce::StringArray warnings;
        auto options = test::makeLoopbackBridgeOptions (arranger.getPort());
        options.arranger.timing.pauseAfterFailureMs = 600000;
        MainComponent component (midi, std::move (options));
        Access::collectWarnings (component, warnings);

        Access::button (component, "User Manual")->triggerClick();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return opener.log().existsAsFile(); }, 5000));
        EXPECT_TRUE (opener.log().loadFileAsString().endsWith ("User Manual.pdf]\n"));

        if (juce::String (c.warning).isEmpty())
            test::runMessageLoopFor (300);
        else
            test::runMessageLoopUntil ([&] { return ! warnings.isEmpty(); }, 5000);

        EXPECT_EQ (warnings.joinIntoString ("\n"), c.warning);
    }

    savedWorkingFolder.setAsCurrentWorkingDirectory();
}
