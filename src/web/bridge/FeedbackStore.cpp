/*
 * Keeps one velocity per control in an array searched linearly by identifier under one lock, and
 * snapshot copies that array whole for a poll.
 */
#include "FeedbackStore.h"

namespace corvanta::web
{
bool FeedbackStore::setVelocity (const juce::String& identifier, int velocity)
{
    const auto clamped = juce::jlimit (0, 127, velocity);
    const juce::ScopedLock scoped (lock);

    for (auto& entry : entries)
    {
        if (entry.id != identifier)
            continue;

        // Compared after clamping, so a stored 127 followed by 200 reports no change.
        if (entry.velocity == clamped)
            return false;

        entry.velocity = clamped;
        return true;
    }

    entries.add ({ identifier, clamped });
    return true;
}

juce::Array<FeedbackEntry> FeedbackStore::snapshot() const
{
    const juce::ScopedLock scoped (lock);
    return entries;
}

void FeedbackStore::clear()
{
    const juce::ScopedLock scoped (lock);
    entries.clearQuick();
    entries.minimiseStorageOverheads();
}
} // namespace corvanta::web
