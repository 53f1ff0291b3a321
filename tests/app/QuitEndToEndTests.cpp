// A quit ends the program through its own shutdown, whether the user or the system asked for it
// or the display went away under it: what a page holds is released, and nothing is left alive
// behind (the debug build's leak detector names on standard error every object still alive at
// the end).

#include "support/BridgeTestClients.h"
#include "support/DisplayServer.h"
#include "support/ProgramStartup.h"
#include "support/VirtualMidiWindowTest.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

using namespace corvanta::test;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

class QuitEndToEnd : public VirtualMidiWindowTest
{
protected:
    void SetUp() override
    {
        VirtualMidiWindowTest::SetUp();

        ASSERT_TRUE (useArrangerDevice());

        program->setErrorOutputFile (errorOutput());
    }

    /** Once the started program serves its page, a page presses User 1 (note 40) and holds it. */
    void holdAPress()
    {
        ASSERT_TRUE (waitUntilServing (*program, pageServerPort, patience));

        page = std::make_unique<TestWebSocketPage> (pageServerPort);
        ASSERT_TRUE (page->isOpen());
        ASSERT_TRUE (page->sendText (R"({"action":"note","eventId":"quit-1","controlId":"control-1","channel":1,"noteNumber":40,"pressed":true})"));
        ASSERT_TRUE (waitFor ([&] { return devices->outputLog ("arranger").isNotEmpty(); }, patience));
    }

    /** Once the program ended: its shutdown released the press and left nothing alive. */
    void expectAnOrderlyEnd() const
    {
        EXPECT_EQ (devices->outputLog ("arranger"), "90 28 7F\n80 28 00\n") << "the held press is released";

        const auto output = errorOutput().loadFileAsString();
        EXPECT_FALSE (output.contains ("Leaked objects detected")) << output;
        EXPECT_FALSE (output.contains ("JUCE Assertion failure")) << output;
    }

    juce::File errorOutput() const { return home.getChildFile ("standard-error.txt"); }

    std::unique_ptr<TestWebSocketPage> page;
};
} // namespace

TEST_F (QuitEndToEnd, AQuitRequestReleasesWhatAPageHoldsAndLeavesNothingAlive)
{
    ASSERT_TRUE (program->start() && window->waitUntilShown());
    ASSERT_NO_FATAL_FAILURE (holdAPress());

    EXPECT_EQ (program->terminate(), 0);
    expectAnOrderlyEnd();
}

TEST_F (QuitEndToEnd, LosingTheDisplayEndsTheProgramThroughTheSameShutdown)
{
    // A display of the test's own, ended as when the desktop session that shows the program ends.
    DisplayServer display;
    ASSERT_TRUE (display.getName().isNotEmpty());
    program->setDisplay (display.getName());

    ASSERT_TRUE (program->start());
    ASSERT_NO_FATAL_FAILURE (holdAPress());

    display.end();
    EXPECT_EQ (program->waitForExit (patience), 1) << "an end the user did not ask for";
    expectAnOrderlyEnd();
}
