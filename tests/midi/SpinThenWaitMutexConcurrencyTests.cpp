// Run these under ThreadSanitizer and AddressSanitizer as well (-DCORVANTA_SANITIZER=thread or
// address): a race shows up there even when the plain run happens to pass.

#include "midi/SpinThenWaitMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using corvanta::midi::SpinThenWaitMutex;

TEST (SpinThenWaitMutexConcurrency, OneThreadAtATimeAndEveryThreadGetsInWhenSomeHaveToSleep)
{
    constexpr int threadCount = 16;
    constexpr int entriesPerThread = 2000;

    SpinThenWaitMutex mutex;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    long entries = 0; // guarded by the mutex
    std::vector<std::thread> threads;

    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back ([&]
        {
            for (int i = 0; i < entriesPerThread; ++i)
            {
                const std::lock_guard<SpinThenWaitMutex> guard (mutex);

                if (inside.fetch_add (1) != 0)
                    overlapped = true;

                ++entries;

                // Now and then held far longer than the others try, so that they go to sleep.
                if (i % 200 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (300));

                inside.fetch_sub (1);
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    EXPECT_FALSE (overlapped.load());
    EXPECT_EQ (entries, (long) threadCount * entriesPerThread);
}
