#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** One control's last feedback from the arranger. */
struct FeedbackEntry
{
    juce::String id;
    int velocity = 0; // 0..127
};

/** The last feedback velocity of every control that has received one, in the order the
    controls first received it. Pages read it whole when they poll; any thread may use it.
*/
class FeedbackStore
{
public:
    FeedbackStore() = default;

    /** Stores the velocity, clamped to 0..127; true when the store changed (a first velocity,
        0 included, always counts as a change). */
    bool setVelocity (const juce::String& identifier, int velocity);

    juce::Array<FeedbackEntry> snapshot() const;

    void clear();

private:
    juce::CriticalSection lock;
    juce::Array<FeedbackEntry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackStore)
};
} // namespace corvanta::web
