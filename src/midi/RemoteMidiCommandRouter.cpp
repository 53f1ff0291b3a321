#include "RemoteMidiCommandRouter.h"


namespace corvanta::midi
{
namespace
{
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

    // Made and hashed before the lock is taken, so the other senders do not wait for it. Declared
    // before the guard, so whatever text it holds at the end is freed after the lock is let go.
    EventKey key (command.eventId.toStdString());
    const auto message = makeMessage (command);

    // Held across the send as well, so commands reach the output one at a time, in order.
    const std::lock_guard<SpinThenWaitMutex> guard (lock);

    const auto now = clock();
    purgeRecentEvents (now);

    // The stored time is not refreshed: an event is forgotten 30 seconds after it was sent,
    // however often it comes back.
    if (! key.text.empty() && recentEventIds.find (key) != recentEventIds.end())
        return Result::duplicate;

    // A failed send is not remembered, so a retry goes out once the output is back.
    if (! deviceManager.sendMessage (message, error))
        return Result::rejected;

    if (! key.text.empty())
        remember (key, now);

    return Result::sent;
}

void RemoteMidiCommandRouter::clearRecentEvents()
{
    const std::lock_guard<SpinThenWaitMutex> guard (lock);
    recentEventIds.clear();
    spareEntry = {};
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

void RemoteMidiCommandRouter::remember (EventKey& eventId, double now)
{
    // Only called for an identifier that is not in the table.
    RecentEventEntry* added = nullptr;

    if (! spareEntry.empty())
    {
        // The spare's old text goes back to the caller, to be freed outside the lock.
        std::swap (spareEntry.key().text, eventId.text);
        spareEntry.key().hash = eventId.hash;
        spareEntry.mapped() = RecentEvent { now, nullptr, nullptr };
        added = &*recentEventIds.insert (std::move (spareEntry)).position;
    }
    else
    {
        added = &*recentEventIds.emplace (std::move (eventId), RecentEvent { now, nullptr, nullptr }).first;
    }

    auto& entry = *added;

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

    // Taken out whole (the key is part of the entry) and kept for the next identifier.
    auto taken = recentEventIds.extract (recentEventIds.find (entry.first));

    if (spareEntry.empty())
        spareEntry = std::move (taken);
}
} // namespace corvanta::midi
