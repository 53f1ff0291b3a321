#include "MessageLoop.h"

#include <juce_events/juce_events.h>

#include <thread>

namespace juce
{
// The framework's own step of its message loop; modal loops are off in this program, so
// tests drive the loop through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace corvanta::test
{
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    for (;;)
    {
        if (condition != nullptr && condition())
            return true;

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition != nullptr && condition();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

void runMessageLoopFor (int milliseconds)
{
    runMessageLoopUntil (nullptr, milliseconds);
}
} // namespace corvanta::test
