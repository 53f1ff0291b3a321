/*
 * Stores one callback and arms a juce::Timer. The first tick stops the timer, takes the callback
 * out and runs it, so it fires once. cancel and destruction stop the timer first.
 */
#include "OneShotTimer.h"

namespace corvanta::ui
{
OneShotTimer::~OneShotTimer()
{
    stopTimer();
}

void OneShotTimer::callAfter (int milliseconds, std::function<void()> callback)
{
    pendingCall = std::move (callback);
    // A delay of zero or less is raised to 1 ms.
    startTimer (juce::jmax (1, milliseconds));
}

void OneShotTimer::cancel()
{
    stopTimer();
    pendingCall = nullptr;
}

bool OneShotTimer::isPending() const
{
    return isTimerRunning();
}

void OneShotTimer::timerCallback()
{
    stopTimer();
    auto call = std::move (pendingCall);
    pendingCall = nullptr;

    if (call != nullptr)
        call();
}
} // namespace corvanta::ui
