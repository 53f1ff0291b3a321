#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace corvanta::ui
{
/** Calls a function once on the message thread after a delay, unless it is cancelled or
    destroyed first. Held as a member of the object the function uses, the call can never
    outlive that object, and nothing is left behind when the program quits before it fires.
*/
class OneShotTimer : private juce::Timer
{
public:
    OneShotTimer() = default;
    ~OneShotTimer() override;

    /** Replaces any call still waiting. */
    void callAfter (int milliseconds, std::function<void()> callback);
    void cancel();
    bool isPending() const;

private:
    void timerCallback() override;

    std::function<void()> pendingCall;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OneShotTimer)
};
} // namespace corvanta::ui
