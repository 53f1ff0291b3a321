// A quit ends the program through its own shutdown, whether the user or the system asked for it
// or the display went away under it: what a page holds is released, and nothing is left alive
// behind (the debug build's leak detector names on standard error every object still alive at
// the end). The thread sanitizer's run repeats these with the program built under it, which
// reports on standard error any race between the threads that the end stops one by one.

#include "support/BridgeTestClients.h"
#include "support/DisplayServer.h"
#include "support/ProgramStartup.h"
#include "support/VirtualMidiWindowTest.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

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

        expectNothingReported();
    }

    void expectNothingReported() const
    {
        const auto output = errorOutput().loadFileAsString();

        for (auto* report : { "Leaked objects detected", "JUCE Assertion failure", "WARNING: ThreadSanitizer" })
            EXPECT_FALSE (output.contains (report)) << output;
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

TEST_F (QuitEndToEnd, QuitSignalsThatKeepComingWhileTheBusyProgramEndsEndItCleanlyEveryTime)
{
    constexpr const char* pressedNotes[] { "28", "29", "2A" };

    // The last message of each note a page played is its note-off: nothing is left sounding.
    const auto nothingSounds = [this, &pressedNotes]
    {
        const auto log = juce::StringArray::fromLines (devices->outputLog ("arranger"));

        for (auto* note : pressedNotes)
            for (int i = log.size(); --i >= 0;)
                if (log[i].substring (3, 5) == note)
                {
                    if (! log[i].startsWith ("80 "))
                        return false;

                    break;
                }

        return true;
    };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round + 1));
        const auto linesBefore = juce::StringArray::fromLines (devices->outputLog ("arranger")).size();
        ASSERT_TRUE (program->start());
        ASSERT_TRUE (waitUntilServing (*program, pageServerPort, patience));

        // Two pages and a hosting app's page play, the arranger lights controls, the connection
        // mode switches and a device comes and goes, until the program has ended.
        std::atomic<bool> ended { false };
        std::thread traffic ([&]
        {
            TestWebSocketPage pages[] { TestWebSocketPage (pageServerPort), TestWebSocketPage (pageServerPort), TestWebSocketPage (pageServerPort) };
            pages[2].sendText (R"({"action":"native-session"})");

            for (int step = 0; ! ended; ++step)
            {
                for (int index = 0; index < 3; ++index)
                    pages[index].sendText (R"({"action":"note","eventId":"busy-)" + std::to_string (round) + "-" + std::to_string (step)
                                           + "-" + std::to_string (index) + R"(","controlId":"control-)" + std::to_string (index + 1)
                                           + R"(","channel":1,"noteNumber":)" + std::to_string (40 + index)
                                           + R"(,"pressed":)" + (step % 2 == 0 ? "true" : "false") + "}");

                devices->writeToInput ("arranger", step % 2 == 0 ? "90 28 05\n" : "80 28 00\n", 50);

                if (step % 10 == 5)
                    exchangeHttp (pageServerPort, "POST", "/api/connection-mode", step % 20 == 5 ? R"({"mode":"usb"})" : R"({"mode":"wifi"})");

                if (step % 20 == 0)
                    devices->add ("spare");
                else if (step % 20 == 10)
                    devices->remove ("spare");
            }
        });

        const auto running = waitFor ([&] { return juce::StringArray::fromLines (devices->outputLog ("arranger")).size() >= linesBefore + 10; }, patience);

        // A request at the start of the end, and more all through it, up to the last moment.
        int exitCode = -1;

        for (int sent = 0; exitCode == -1 && sent < patience / 5; ++sent)
        {
            ::kill (program->getProcessId(), sent % 2 == 0 ? SIGTERM : SIGINT);
            exitCode = program->waitForExit (5);
        }

        ended = true;
        traffic.join();

        ASSERT_TRUE (running) << "the pages' presses never reached the arranger";
        EXPECT_EQ (program->waitForExit (patience), 0);
        EXPECT_TRUE (nothingSounds()) << devices->outputLog ("arranger");
        expectNothingReported();
    }
}
