#pragma once

#include "MidiDeviceManager.h"
#include "RemoteMidiCommand.h"
#include "SpinThenWaitMutex.h"

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvanta::midi
{
/** Turns validated remote commands into MIDI on the companion-side output, dropping a repeat of
    an event identifier that was sent in the last 30 seconds: senders retry one event over several
    transports, and the arranger must see each press exactly once.

    Safe to call from any thread; commands reach the output one at a time.
*/
class RemoteMidiCommandRouter
{
public:
    enum class Result : int
    {
        sent = 0,      // the message went out
        duplicate = 1, // the event was already sent; nothing went out and the error stays empty
        rejected = 2   // invalid, or the send failed; the error says why
    };

    /** Milliseconds on a steady clock. */
    using Clock = std::function<double()>;

    /** The device manager must outlive the router; without a clock the framework's
        high-resolution millisecond counter is used. */
    explicit RemoteMidiCommandRouter (MidiDeviceManager& deviceManager, Clock clock = {});

    /** Validates, drops repeats and sends at once. The error is always overwritten: empty unless
        the result is rejected. */
    Result route (const RemoteMidiCommand& command, juce::String& error);

    /** Forgets every identifier, so a restarted bridge sends them again. */
    void clearRecentEvents();

    /** How long an identifier is remembered, and how many are kept at most. */
    static constexpr double rememberMilliseconds = 30000.0;
    static constexpr size_t mostRememberedEvents = 4096;

private:
    /** An event identifier with its hash, worked out before the lock is taken. */
    struct EventKey
    {
        std::string text;
        size_t hash = 0;

        explicit EventKey (std::string keyText)
            : text (std::move (keyText)), hash (std::hash<std::string>() (text)) {}

        bool operator== (const EventKey& other) const { return hash == other.hash && text == other.text; }
    };

    struct EventKeyHash
    {
        size_t operator() (const EventKey& key) const noexcept { return key.hash; }
    };

    // Every entry is also on a list ordered by time, oldest first, so the purge only looks at
    // entries that are due instead of walking the whole table on every press.
    struct RecentEvent;
    using RecentEventEntry = std::pair<const EventKey, RecentEvent>;

    struct RecentEvent
    {
        double routedAt = 0.0;
        RecentEventEntry* older = nullptr;
        RecentEventEntry* newer = nullptr;
    };

    using RecentEventMap = std::unordered_map<EventKey, RecentEvent, EventKeyHash>;

    void purgeRecentEvents (double now);
    void remember (EventKey& eventId, double now);
    void forget (RecentEventEntry& entry);

    MidiDeviceManager& deviceManager;
    Clock clock;

    // Every connection thread and the UDP receiver take it for each command; one that nobody
    // else holds costs no call into the kernel, and one that is held is usually free again
    // before a sleeping thread could even be woken.
    SpinThenWaitMutex lock;
    RecentEventMap recentEventIds;
    RecentEventEntry* oldest = nullptr;
    RecentEventEntry* newest = nullptr;

    // The entry last forgotten, kept to hold the next identifier: once the table is full, each
    // command forgets one and remembers one, and neither allocates nor frees under the lock.
    RecentEventMap::node_type spareEntry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteMidiCommandRouter)
};
} // namespace corvanta::midi
