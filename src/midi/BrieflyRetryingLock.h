#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <thread>

namespace corvanta::midi
{
/** Like std::lock_guard, but first retries, giving way between tries, for up to a few hundred
    microseconds. Meant for a lock held for well under a microsecond: a thread that meets others
    there is almost always through long before a thread put to sleep in the kernel would even be
    woken (which the router benchmark's lock comparison shows costing 100 microseconds and more).
*/
class BrieflyRetryingLock
{
public:
    explicit BrieflyRetryingLock (std::mutex& lockToTake)
        : lock (lockToTake)
    {
        for (int attempt = 0; attempt < 1000; ++attempt)
        {
            if (lock.try_lock())
                return;

            if (attempt < 200)
                pause();
            else
                std::this_thread::yield();
        }

        lock.lock();
    }

    ~BrieflyRetryingLock() { lock.unlock(); }

    static void pause()
    {
       #if defined (__x86_64__) || defined (__i386__)
        __builtin_ia32_pause();
       #endif
    }

private:
    std::mutex& lock;

    JUCE_DECLARE_NON_COPYABLE (BrieflyRetryingLock)
};
} // namespace corvanta::midi
