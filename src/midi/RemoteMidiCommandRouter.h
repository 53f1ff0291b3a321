#pragma once

#include "HeldMidiMessages.h"
#include "MidiDeviceManager.h"
#include "RemoteMidiCommand.h"
#include "SpinThenWaitMutex.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanta::midi
{
/** Turns validated remote commands into MIDI on the companion-side output, dropping a repeat of
    an event identifier that was sent in the last 30 seconds: senders retry one event over several
    transports, and the arranger must see each press exactly once.

    It also keeps, for each owner (a page's session, or a group of sessions), the notes the
    owner's commands started and have not yet ended, so that whatever an owner leaves held when
    it goes away can be ended for it. Only notes: a page's control changes are the positions of
    its faders, knobs and tempo bar (even on controllers 64, 66 and 67, which the factory faders
    use), never a pedal held down, so nothing ever ends, resets or replays them. A note is held
    by presses, a press being the owner's command's control identifier: a note that several
    presses hold, of one owner or of several, sounds until the last of them lets it go; an
    earlier note-off is taken as sent but does not go out, and the note-off of a press that
    holds nothing ends nothing another press holds. Commands without a control identifier are
    one press. Owners are named by the caller; commands of no owner are kept together until
    everything is ended at once.

    Safe to call from any thread; commands and releases reach the output one at a time.
*/
class RemoteMidiCommandRouter
{
public:
    enum class Result : int
    {
        sent = 0,      // the message went out
        duplicate = 1, // the event was already sent; nothing went out and the error stays empty
        rejected = 2,  // invalid, or the send failed; the error says why
        refused = 3,   // only releases were allowed and this ends no note held; nothing went out
        late = 4,      // it came too late to be played: nothing went out, and the event counts as
                       // handled, so a copy of it over another transport is still a repeat
        kept = 5       // a note-off of a press that another owner of the same group holds and was
                       // heard from lately: nothing went out yet, and the lift is kept for that
                       // press until the holder falls silent or ends (see silentOwnerMilliseconds)
    };

    /** Whose notes a command starts, as the caller names them; never reused for another. */
    using NoteOwner = juce::uint64;
    static constexpr NoteOwner noOwner = 0;

    /** What a command may send: anything, or only the end of a note its owner holds (while
        another route has the output, what began before can still end), or, for a command that
        was made too long ago to be played now, only the end of a note that sounds: a late
        note-on is not held, so its note-off, late or not, ends nothing and sends nothing. */
    enum class Scope
    {
        everything,
        releasesOnly,
        lateReleasesOnly
    };

    /** Milliseconds on a steady clock. */
    using Clock = std::function<double()>;

    /** The device manager must outlive the router; without a clock the framework's
        high-resolution millisecond counter is used. */
    explicit RemoteMidiCommandRouter (MidiDeviceManager& deviceManager, Clock clock = {});

    /** Validates, drops repeats and sends at once, for no owner. The error is always overwritten:
        empty unless the result is rejected. */
    Result route (const RemoteMidiCommand& command, juce::String& error);

    /** As above, keeping the note the command starts or ends in its owner's record. An owner
        without a record gets one that no member keeps (a group whose datagrams come before any
        of its sessions, or after the last): it ends once nothing came for it for
        quietRecordMilliseconds (see endQuietRecords). Every command of an owner, whatever comes
        of it, counts as hearing from it (see hearFrom), but one that came too late to be played
        (lateReleasesOnly): a stall held it back, and it says nothing of whether its owner is
        still there. A note-off that cannot go out because the output is gone is sent when the
        same output opens again. */
    Result route (const RemoteMidiCommand& command, NoteOwner owner, Scope scope, juce::String& error);

    /** The owner is still there (a page's answer to the heartbeat, which a stall did not hold
        back): its record is not taken for one that has gone silent (see
        silentOwnerMilliseconds). Nothing happens for an owner without a record. */
    void hearFrom (NoteOwner owner);

    /** Starts a record for the owner. The group, when given, is the record the owner shares once
        it joins it with joinHeldNotesGroup. */
    void openHeldNotes (NoteOwner owner, NoteOwner group = noOwner);

    /** From now on the owner, the other members of its group, and commands routed for the group
        itself share one record, which takes over what the owner holds now. It ends when its last
        member ends. Nothing happens for an owner without a record or a group. */
    void joinHeldNotesGroup (NoteOwner owner);

    /** The owner has gone: its record is forgotten, and once no member of it is left, each note
        it holds is released on the output, unless another record still holds it. A group's own
        key is no member: its record ends with its members, or when quiet. */
    void endHeldNotes (NoteOwner owner);

    /** Ends the records that no member keeps and that no note came for in the last
        quietRecordMilliseconds, releasing what they hold as endHeldNotes does; and applies the
        kept lifts (Result::kept) whose holder has fallen silent. Meant for a watch a few times
        a second. */
    void endQuietRecords();

    /** Releases everything every record holds, each once, and forgets it; the records stay open.
        changeBeforeNextCommand, when set, runs after the releases and before any other command
        can go out: a change of output there cannot let a note start on the old output and end
        on the new one. */
    void endAllHeldNotes (const std::function<void()>& changeBeforeNextCommand = {});

    /** The owners whose record holds a note now: each member of such a group, and the group
        itself. Meant for a watch a few times a second, not for every command. */
    std::vector<NoteOwner> findOwnersHoldingNotes();

    /** How many note-offs wait for another owner's press to end (Result::kept). */
    size_t getKeptLiftCount();

    /** Forgets every identifier, so a restarted bridge sends them again. */
    void clearRecentEvents();

    /** How long an identifier is remembered, and how many are kept at most. */
    static constexpr double rememberMilliseconds = 30000.0;
    static constexpr size_t mostRememberedEvents = 4096;

    /** How long a record that no session keeps holds its notes after the last command that came
        for it, whatever came of that command: a fader moved while a finger holds a chord shows
        the sender is still there. Such a sender (a hosting app between its datagrams and its
        socket's registration, or after its socket went) cannot be asked whether it is still
        there, and while a finger holds a note and nothing else moves it sends nothing. 3 s
        covers the page's first reconnections (after 0.5 s and 0.75 s) and its registration,
        after which the session keeps the record; and a note of a vanished app ends about when a
        silent phone's does (pinged after 1 s, ended after 3 s). A note held longer than that by
        a sender with no session that sends nothing else is cut: none is meant to go without one
        for longer. */
    static constexpr double quietRecordMilliseconds = 3000.0;

    /** How long an owner of a group that is not heard from counts as gone: a note-off from
        another socket of the same group (the same device's page, reconnected before the server
        noticed its old socket had gone) then ends what that owner's press holds. A page answers
        the heartbeat every 500 ms and shows a stall itself after 1.5 s without a frame; another
        tab on the same device that is still heard from keeps its notes. A client that neither
        plays nor answers the heartbeat counts as silent that long after its last command (its
        answers to the server's pings do not come here): at worst, as before, another socket of
        the same device ends its press of the same control's note.
        Such a note-off that comes while the holder is still heard from (the page replaced a
        socket the program heard a moment ago) is not dropped: it is kept for the holder's press
        (Result::kept) and ends it once the holder has been silent this long (endQuietRecords)
        or has ended, unless the holder itself lets go of that press or presses it again first. */
    static constexpr double silentOwnerMilliseconds = 1500.0;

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

    /** One record of held notes, shared by the members of a group. */
    struct HeldNotes
    {
        HeldMidiMessages messages;
        int members = 0;
        NoteOwner group = noOwner;  // the group key that also leads here, once it is a group's
    };

    /** A note-off that ends another owner's press once that owner is silent or gone. */
    struct KeptLift
    {
        NoteOwner holder = noOwner;
        juce::MidiMessage noteOff;
        HeldMidiMessages::Press press = 0;

        /** Whether this is the lift of that holder's press of the note's channel and number. */
        bool ends (NoteOwner pressHolder, const juce::MidiMessage& note, HeldMidiMessages::Press notePress) const;
    };

    struct NoteHolder
    {
        std::shared_ptr<HeldNotes> notes;
        NoteOwner group = noOwner; // the group it may join
        double heardAt = 0.0;      // when the owner last sent anything; for a record of no member,
                                   // its only holder, when the group's last datagram came
    };

    void purgeRecentEvents (double now);
    void remember (EventKey& eventId, double now);
    void rememberIfNamed (EventKey& eventId, double now);
    void forget (RecentEventEntry& entry);

    // These expect the lock to be held.
    NoteHolder* findOrOpenRecord (NoteOwner owner, double now);
    void hearFrom (NoteOwner owner, double now);
    HeldMidiMessages* findRecordEnding (const juce::MidiMessage& noteOff, HeldMidiMessages::Press press, NoteHolder* own, double now);
    NoteOwner findHeardHolder (const juce::MidiMessage& noteOff, HeldMidiMessages::Press press, NoteOwner owner, const NoteHolder* own) const;
    void forgetKeptLifts (NoteOwner holder, const juce::MidiMessage& note, HeldMidiMessages::Press press);
    void keepLift (const KeptLift& lift);

    /** Applies the kept lifts of that holder, or with noOwner those whose holder is silent now. */
    void applyKeptLifts (NoteOwner holder, double now);
    bool isHeldByAnotherRecord (const juce::MidiMessage& noteOff, const HeldMidiMessages* except) const;
    void sendReleases (HeldMidiMessages& held, bool skipWhatOthersHold);
    void endRecord (std::shared_ptr<HeldNotes>& ended);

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

    // Also guarded by the lock: checked and changed in the same step as the send, so a record
    // always says what reached the output.
    std::unordered_map<NoteOwner, NoteHolder> heldNotesByOwner;
    HeldMidiMessages heldWithoutOwner;
    std::vector<KeptLift> keptLifts; // a few at most, and rarely any

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteMidiCommandRouter)
};
} // namespace corvanta::midi
