#include "platform/QuitRequestListener.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

using corvanta::platform::QuitRequestListener;

namespace
{
constexpr int patience = 10000;

/** Gives SIGTERM and SIGINT their default handling back when the test ends, whatever it left. */
struct DefaultQuitSignalsAfterwards
{
    ~DefaultQuitSignalsAfterwards()
    {
        std::signal (SIGTERM, SIG_DFL);
        std::signal (SIGINT, SIG_DFL);
    }
};

/** Counts its calls and the threads they came on. */
struct QuitRequests
{
    std::function<void()> callback()
    {
        return [this]
        {
            caller = std::this_thread::get_id();
            ++count;
            arrived.signal();
        };
    }

    std::atomic<int> count { 0 };
    std::atomic<std::thread::id> caller;
    juce::WaitableEvent arrived;
};
} // namespace

TEST (QuitRequestListener, EachQuitSignalCallsBackOnAThreadOfItsOwn)
{
    DefaultQuitSignalsAfterwards restore;

    for (const auto signal : { SIGTERM, SIGINT })
    {
        SCOPED_TRACE (signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QuitRequests requests;
        const auto listener = QuitRequestListener::create (requests.callback());

        ASSERT_EQ (std::raise (signal), 0);
        ASSERT_TRUE (requests.arrived.wait (patience));
        EXPECT_EQ (requests.count, 1);
        EXPECT_NE (requests.caller.load(), std::this_thread::get_id());
    }
}

TEST (QuitRequestListener, ItsEndWaitsForACallbackUnderWayAndThenTheSignalsAreIgnored)
{
    DefaultQuitSignalsAfterwards restore;
    juce::WaitableEvent entered, release, ended;
    std::atomic<bool> callbackReturned { false }, returnedBeforeTheEnd { false };

    auto listener = QuitRequestListener::create ([&]
    {
        entered.signal();
        release.wait (patience);
        callbackReturned = true;
    });

    ASSERT_EQ (std::raise (SIGTERM), 0);
    ASSERT_TRUE (entered.wait (patience));

    std::thread ending ([&]
    {
        listener = nullptr;
        returnedBeforeTheEnd = callbackReturned.load();
        ended.signal();
    });

    // Time for an end that does not wait to be over before the callback returns.
    ended.wait (200);
    release.signal();
    ending.join();
    EXPECT_TRUE (returnedBeforeTheEnd);

    // The process goes on; a signal that reached a handler would have ended it.
    ASSERT_EQ (std::raise (SIGTERM), 0);
    ASSERT_EQ (std::raise (SIGINT), 0);
}

TEST (QuitRequestListener, ASecondMadeMeanwhileListensToNothingAndItsEndLeavesTheFirstListening)
{
    DefaultQuitSignalsAfterwards restore;
    QuitRequests first, second;
    const auto listening = QuitRequestListener::create (first.callback());

    QuitRequestListener::create (second.callback()).reset();

    ASSERT_EQ (std::raise (SIGTERM), 0);
    ASSERT_TRUE (first.arrived.wait (patience));
    EXPECT_EQ (second.count, 0);
}
