#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace corvanta::midi
{
/** A mutex for a section that many threads take at once and each holds for well under a
    microsecond. A thread that finds it held tries again for a short while, first with the
    processor's pause instruction and then giving way to other threads, before it sleeps: a
    thread put to sleep in the kernel is woken long after the section is free (the router
    benchmark's lock comparison shows it costing 100 microseconds and more).

    Threads that keep trying would win every time over one that sleeps, so that one could wait
    for as long as the others keep coming. While any thread sleeps on the lock, the others stop
    trying and, if that lasts, queue behind it.
*/
class SpinThenWaitMutex
{
public:
    SpinThenWaitMutex() = default;

    void lock()
    {
        for (int attempt = 0; attempt < triesBeforeSleeping; ++attempt)
        {
            if (sleepers.load (std::memory_order_relaxed) == 0 && mutex.try_lock())
                return;

            if (attempt < pausesBeforeGivingWay)
                pause();
            else
                std::this_thread::yield();
        }

        sleepers.fetch_add (1);
        mutex.lock();
        sleepers.fetch_sub (1);
    }

    bool try_lock() { return mutex.try_lock(); }

    void unlock() { mutex.unlock(); }

private:
    static constexpr int triesBeforeSleeping = 1000;
    static constexpr int pausesBeforeGivingWay = 200;

    static void pause()
    {
       #if defined (__x86_64__) || defined (__i386__)
        __builtin_ia32_pause();
       #endif
    }

    std::mutex mutex;
    std::atomic<int> sleepers { 0 };

    JUCE_DECLARE_NON_COPYABLE (SpinThenWaitMutex)
};
} // namespace corvanta::midi
