/*
 * Checks OneShotTimer against the message loop. A callback runs once after its delay, a new
 * callAfter replaces the one waiting, and cancelling or destroying the timer drops the callback.
 * isPending is false after the call has run or been cancelled.
 */
#include "support/MessageLoop.h"
#include "ui/OneShotTimer.h"

#include <gtest/gtest.h>

using namespace corvanta;

TEST (OneShotTimer, CallsOnceAfterItsDelay)
{
    ui::OneShotTimer timer;
    int calls = 0;
    timer.callAfter (20, [&] { ++calls; });

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return calls > 0; }, 5000));
    // The extra 100 ms would reveal a repeated call.
    test::runMessageLoopFor (100);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (timer.isPending());
}

TEST (OneShotTimer, ANewCallReplacesTheOneWaiting)
{
    ui::OneShotTimer timer;
    juce::StringArray calls;
    timer.callAfter (20, [&] { calls.add ("first"); });
    timer.callAfter (20, [&] { calls.add ("second"); });

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! calls.isEmpty(); }, 5000));
    test::runMessageLoopFor (100);
    EXPECT_EQ (calls, juce::StringArray ("second"));
}

TEST (OneShotTimer, NothingIsCalledOnceCancelledOrDestroyed)
{
    int calls = 0;
    {
        ui::OneShotTimer destroyed;
        // The timer goes out of scope before the loop ever runs.
        destroyed.callAfter (10, [&] { ++calls; });
    }

    ui::OneShotTimer cancelled;
    cancelled.callAfter (10, [&] { ++calls; });
    cancelled.cancel();

    test::runMessageLoopFor (150);
    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (cancelled.isPending());
}
