// Run these under ThreadSanitizer and AddressSanitizer as well (-DCORVANTA_SANITIZER=thread or
// address): a race shows up there even when the plain run happens to pass.

#include "midi/RemoteMidiCommandRouter.h"
#include "support/FakeMidiPortBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace corvanta::midi;
using corvanta::test::FakeMidiPortBackend;
using Result = RemoteMidiCommandRouter::Result;

namespace
{
constexpr int threadCount = 4;
// With 4 threads each routing the same 2000 event ids, 8000 route calls race for 2000 distinct
// events, and only one call per id may return sent.
constexpr int eventCount = 2000;

// Each test gets a fresh router on a manager whose output is the fake backend's "arranger" port,
// so every sent-message count belongs to that test alone.
class RemoteMidiCommandRouterConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.addOutput ("arranger");
        juce::String error;
        ASSERT_TRUE (manager.setOutputDevice ("arranger", error));
    }

    /** Every thread routes the same events, as racing transports do. */
    void routeFromSeveralThreads (std::atomic<int>& sentCount)
    {
        std::vector<std::thread> threads;

        for (int t = 0; t < threadCount; ++t)
        {
            // The lambda captures by reference, which holds because every thread is joined before
            // this method returns.
            threads.emplace_back ([&]
            {
                // Each thread keeps its own error string, so no juce::String is shared between
                // threads.
                juce::String error;

                for (int i = 0; i < eventCount; ++i)
                {
                    RemoteMidiCommand command;
                    // The id depends only on i, so all threads build identical ids and the
                    // router's recent-event table alone decides which call wins.
                    command.eventId = "page-midi-" + juce::String (i);
                    command.action = RemoteMidiAction::cc;
                    command.channel = 1;
                    // i % 128 keeps the controller number within MIDI's 0–127 range.
                    command.number = i % 128;
                    command.value = 1;

                    if (router.route (command, error) == Result::sent)
                        ++sentCount;
                }
            });
        }

        for (auto& thread : threads)
            thread.join();
    }

    FakeMidiPortBackend backend;
    MidiDeviceManager manager { backend };
    RemoteMidiCommandRouter router { manager };
};
} // namespace

TEST_F (RemoteMidiCommandRouterConcurrency, EachEventIsSentExactlyOnceWhenSeveralThreadsRouteIt)
{
    std::atomic<int> sentCount { 0 };
    routeFromSeveralThreads (sentCount);

    EXPECT_EQ (sentCount.load(), eventCount);
    // A match with sentCount shows that each sent result wrote one message and no repeat reached
    // the output.
    EXPECT_EQ ((int) backend.getSentMessages().size(), eventCount);
}

TEST_F (RemoteMidiCommandRouterConcurrency, ClearingWhileRoutingKeepsTheTableConsistent)
{
    std::atomic<bool> stop { false };
    std::thread clearer ([&]
    {
        while (! stop)
        {
            router.clearRecentEvents();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::atomic<int> sentCount { 0 };
    routeFromSeveralThreads (sentCount);
    // The clearer runs throughout routing and is joined before the counts are checked.
    stop = true;
    clearer.join();

    // Forgotten events may go out again, but every success is on the output exactly once.
    EXPECT_GE (sentCount.load(), eventCount);
    EXPECT_EQ ((int) backend.getSentMessages().size(), sentCount.load());

    // After concurrent clearing the table must still work: a new id goes out once and its repeat
    // is reported as duplicate.
    juce::String error;
    RemoteMidiCommand command;
    command.eventId = "after";
    command.value = 1;
    EXPECT_EQ (router.route (command, error), Result::sent);
    EXPECT_EQ (router.route (command, error), Result::duplicate);
}
