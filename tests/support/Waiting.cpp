#include "Waiting.h"

#include <juce_core/juce_core.h>

#include <thread>

namespace corvanta::test
{
bool waitFor (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition())
    {
        // One more look once the time is up: the wait may have been longer than the time.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}
} // namespace corvanta::test
