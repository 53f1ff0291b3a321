#include "RemoteMidiCommandRouter.h"

#include <thread>

namespace corvanta::midi
{
namespace
{
/** Like std::lock_guard, but first retries, giving way between tries, for up to a few hundred
    microseconds. A command holds the lock for well under a microsecond, so a sender that meets
    others is almost always through long before a thread put to sleep in the kernel would even
    be woken (which the router benchmark shows costing 100 microseconds and more). */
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

    static void pause()
    {
       #if defined (__x86_64__) || defined (__i386__)
        __builtin_ia32_pause();
       #endif
    }

    ~BrieflyRetryingLock() { lock.unlock(); }

private:
    std::mutex& lock;

    JUCE_DECLARE_NON_COPYABLE (BrieflyRetryingLock)
};

juce::MidiMessage makeMessage (const RemoteMidiCommand& command)
{
    // Channel 0 is taken as the first channel, like 1.
    const auto channelBits = juce::jlimit (0, 15, command.channel - 1);
    const auto number = command.number & 0x7f;

    switch (command.action)
    {
        case RemoteMidiAction::cc:
            return juce::MidiMessage (0xb0 | channelBits, number, command.value & 0x7f);

        case RemoteMidiAction::relativeCc:
            return makeRelativeControllerMessage (command.channel, command.number, command.value);

        case RemoteMidiAction::note:
        default:
            break;
    }

    if (command.value <= 0)
        return juce::MidiMessage (0x80 | channelBits, number, 0);

    return juce::MidiMessage (0x90 | channelBits, number, command.value & 0x7f);
}
} // namespace

RemoteMidiCommandRouter::RemoteMidiCommandRouter (MidiDeviceManager& deviceManagerToUse, Clock clockToUse)
    : deviceManager (deviceManagerToUse),
      clock (clockToUse != nullptr ? std::move (clockToUse) : Clock (&juce::Time::getMillisecondCounterHiRes))
{
}

RemoteMidiCommandRouter::Result RemoteMidiCommandRouter::route (const RemoteMidiCommand& command, juce::String& error)
{
    error.clear();

    if (! command.validate (error))
        return Result::rejected;

    // Made before the lock is taken, so the other senders do not wait for it.
    auto key = command.eventId.toStdString();
    const auto message = makeMessage (command);

    // Held across the send as well, so commands reach the output one at a time, in order.
    const BrieflyRetryingLock guard (lock);

    const auto now = clock();
    purgeRecentEvents (now);

    // The stored time is not refreshed: an event is forgotten 30 seconds after it was sent,
    // however often it comes back.
    if (! key.empty() && recentEventIds.find (key) != recentEventIds.end())
        return Result::duplicate;

    // A failed send is not remembered, so a retry goes out once the output is back.
    if (! deviceManager.sendMessage (message, error))
        return Result::rejected;

    if (! key.empty())
        remember (std::move (key), now);

    return Result::sent;
}

void RemoteMidiCommandRouter::clearRecentEvents()
{
    const std::lock_guard<std::mutex> guard (lock);
    recentEventIds.clear();
    oldest = nullptr;
    newest = nullptr;
}

void RemoteMidiCommandRouter::purgeRecentEvents (double now)
{
    // An entry exactly 30000 ms old is still remembered.
    while (oldest != nullptr && now - oldest->second.routedAt > rememberMilliseconds)
        forget (*oldest);

    while (recentEventIds.size() > mostRememberedEvents)
        forget (*oldest);
}

void RemoteMidiCommandRouter::remember (std::string eventId, double now)
{
    if (auto existing = recentEventIds.find (eventId); existing != recentEventIds.end())
        forget (*existing);

    auto& entry = *recentEventIds.emplace (std::move (eventId), RecentEvent { now, nullptr, nullptr }).first;

    // Times normally only grow, so this stops at once; a clock that steps back still keeps the
    // list in order, with equal times in the order they came.
    auto* before = newest;

    while (before != nullptr && before->second.routedAt > now)
        before = before->second.older;

    entry.second.older = before;
    entry.second.newer = before != nullptr ? before->second.newer : oldest;

    if (entry.second.newer != nullptr)
        entry.second.newer->second.older = &entry;
    else
        newest = &entry;

    if (before != nullptr)
        before->second.newer = &entry;
    else
        oldest = &entry;
}

void RemoteMidiCommandRouter::forget (RecentEventEntry& entry)
{
    auto* older = entry.second.older;
    auto* newer = entry.second.newer;

    if (older != nullptr)
        older->second.newer = newer;
    else
        oldest = newer;

    if (newer != nullptr)
        newer->second.older = older;
    else
        newest = older;

    // Erased through an iterator: the key is part of the entry that goes away.
    recentEventIds.erase (recentEventIds.find (entry.first));
}
} // namespace corvanta::midi
