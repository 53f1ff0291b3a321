#include "RemoteMidiCommandRouter.h"

#include <algorithm>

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
    // Room for the usual few, so that keeping a lift does not allocate under the lock.
    keptLifts.reserve (8);
}

RemoteMidiCommandRouter::Result RemoteMidiCommandRouter::route (const RemoteMidiCommand& command, juce::String& error)
{
    return route (command, noOwner, Scope::everything, error);
}

RemoteMidiCommandRouter::Result RemoteMidiCommandRouter::route (const RemoteMidiCommand& command, NoteOwner owner, Scope scope, juce::String& error)
{
    error.clear();

    const auto message = makeMessage (command);
    const auto isNote = command.action == RemoteMidiAction::note;

    // A command that a stall held back says nothing of whether its owner is still there.
    const auto heard = scope == Scope::lateReleasesOnly ? noOwner : owner;

    // Whatever starts a note, or is no note at all, is refused before it is even read; but even
    // that shows that its owner is still there.
    if (scope == Scope::releasesOnly && ! (isNote && message.isNoteOff()))
    {
        hearFrom (heard);
        return Result::refused;
    }

    if (! command.validate (error))
    {
        hearFrom (heard);
        return Result::rejected;
    }

    const auto press = isNote ? (HeldMidiMessages::Press) command.controlId.hashCode64() : HeldMidiMessages::Press();

    // Made and hashed before the lock is taken, so the other senders do not wait for it. Declared
    // before the guard, so whatever text it holds at the end is freed after the lock is let go.
    EventKey key (command.eventId.toStdString());

    // Held across the send as well, so commands reach the output one at a time, in order.
    const std::lock_guard<SpinThenWaitMutex> guard (lock);

    const auto now = clock();
    purgeRecentEvents (now);

    // A hosting app that moves faders while a finger holds a chord is still there.
    hearFrom (heard, now);

    // The stored time is not refreshed: an event is forgotten 30 seconds after it was sent,
    // however often it comes back.
    if (! key.text.empty() && recentEventIds.find (key) != recentEventIds.end())
        return Result::duplicate;

    // A start or a position that comes seconds late is worse than none; its identifier is kept,
    // so the copy a hosting app sent as a datagram does not play it after all.
    const auto isLate = scope == Scope::lateReleasesOnly;

    if (isLate && ! (isNote && message.isNoteOff()))
    {
        rememberIfNamed (key, now);
        return Result::late;
    }

    // Faders, knobs and the tempo bar, the commands that come in floods, hold nothing.
    if (! isNote)
    {
        if (! deviceManager.sendMessage (message, error))
            return Result::rejected;

        rememberIfNamed (key, now);
        return Result::sent;
    }

    auto* own = findOrOpenRecord (owner, now);

    // The holder lets go of its press itself, or presses again: a lift kept for it is done with.
    forgetKeptLifts (owner, message, press);

    if (message.isNoteOn())
    {
        // A failed send is not remembered, so a retry goes out once the output is back.
        if (! deviceManager.sendMessage (message, error))
            return Result::rejected;

        rememberIfNamed (key, now);
        (own != nullptr ? own->notes->messages : heldWithoutOwner).noteStarted (message.getChannel(), message.getNoteNumber(), press);
        return Result::sent;
    }

    auto* ending = findRecordEnding (message, press, own, now);

    // The same device's earlier socket holds the press and was heard a moment ago: the page
    // replaced a socket the program had not yet found silent, or another tab holds the same
    // control. The lift is kept for that press, and ends it once its holder is silent or gone;
    // another tab's own lift comes first.
    if (ending == nullptr)
    {
        if (const auto holder = findHeardHolder (message, press, owner, own); holder != noOwner)
        {
            keepLift ({ holder, message, press });
            rememberIfNamed (key, now);
            return Result::kept;
        }
    }

    if (scope == Scope::releasesOnly && ending == nullptr)
        return Result::refused;

    // Its note-on was late too, and never sounded (or someone else's note sounds).
    if (isLate && ending == nullptr)
    {
        rememberIfNamed (key, now);
        return Result::late;
    }

    // The press lets go here whatever comes next. A note-off that cannot go out because the
    // output is gone goes out when the same output is back, so the note counts as ended either way.
    const auto stillHeldThere = ending != nullptr
                             && ending->noteEnded (message.getChannel(), message.getNoteNumber(), press) == HeldMidiMessages::PressEnd::stillHeld;

    // Another finger, of this page or another, still holds the note: it sounds on until the
    // last one lets go.
    if (stillHeldThere || isHeldByAnotherRecord (message, ending))
    {
        rememberIfNamed (key, now);
        return Result::sent;
    }

    // A note-off of a note no one holds (one that began before a Reset, say) still goes out: it
    // ends nothing that sounds.
    const auto sent = ending != nullptr ? deviceManager.sendRelease (message, error)
                                        : deviceManager.sendMessage (message, error);

    if (! sent)
        return Result::rejected;

    rememberIfNamed (key, now);
    return Result::sent;
}

//==============================================================================
void RemoteMidiCommandRouter::openHeldNotes (NoteOwner owner, NoteOwner group)
{
    if (owner == noOwner)
        return;

    // Made before the lock is taken, so the senders do not wait for the allocation.
    auto notes = std::make_shared<HeldNotes>();
    notes->members = 1;

    const std::lock_guard<SpinThenWaitMutex> guard (lock);
    heldNotesByOwner.try_emplace (owner, NoteHolder { std::move (notes), group, clock() });
}

void RemoteMidiCommandRouter::hearFrom (NoteOwner owner)
{
    if (owner == noOwner)
        return;

    const std::lock_guard<SpinThenWaitMutex> guard (lock);
    hearFrom (owner, clock());
}

void RemoteMidiCommandRouter::hearFrom (NoteOwner owner, double now)
{
    if (owner == noOwner)
        return;

    if (const auto found = heldNotesByOwner.find (owner); found != heldNotesByOwner.end())
        found->second.heardAt = now;
}

void RemoteMidiCommandRouter::joinHeldNotesGroup (NoteOwner owner)
{
    std::shared_ptr<HeldNotes> left; // freed after the lock is let go
    const std::lock_guard<SpinThenWaitMutex> guard (lock);

    const auto member = heldNotesByOwner.find (owner);

    if (member == heldNotesByOwner.end() || member->second.group == noOwner)
        return;

    // References, not the iterator: adding the group's key may rehash the table.
    auto& own = member->second.notes;
    const auto group = member->second.group;
    const auto [groupEntry, isNewGroup] = heldNotesByOwner.try_emplace (group);

    if (isNewGroup)
    {
        // The first member's record becomes the group's.
        own->group = group;
        groupEntry->second.notes = own;
        return;
    }

    auto& shared = groupEntry->second.notes;

    if (shared == own)
        return;

    shared->messages.takeOver (own->messages);
    ++shared->members;
    left = std::exchange (own, shared);
}

void RemoteMidiCommandRouter::endHeldNotes (NoteOwner owner)
{
    std::shared_ptr<HeldNotes> ended; // freed after the lock is let go
    const std::lock_guard<SpinThenWaitMutex> guard (lock);

    const auto found = heldNotesByOwner.find (owner);

    if (found == heldNotesByOwner.end() || found->second.notes->group == owner)
        return;

    // Before the record goes: one that other members keep does not end what it holds.
    applyKeptLifts (owner, clock());
    ended = std::move (found->second.notes);
    heldNotesByOwner.erase (found);

    if (--ended->members > 0)
        return;

    endRecord (ended);
}

void RemoteMidiCommandRouter::endQuietRecords()
{
    std::shared_ptr<HeldNotes> ended; // the last one freed after the lock is let go
    const std::lock_guard<SpinThenWaitMutex> guard (lock);
    const auto now = clock();
    applyKeptLifts (noOwner, now);

    for (auto entry = heldNotesByOwner.begin(); entry != heldNotesByOwner.end();)
    {
        // A record of no member has no other holder than this one.
        if (entry->second.notes->members > 0 || now - entry->second.heardAt <= quietRecordMilliseconds)
        {
            ++entry;
            continue;
        }

        ended = std::move (entry->second.notes);
        entry = heldNotesByOwner.erase (entry);
        endRecord (ended);
    }
}

void RemoteMidiCommandRouter::endRecord (std::shared_ptr<HeldNotes>& ended)
{
    if (ended->group != noOwner)
        heldNotesByOwner.erase (ended->group);

    // Another page that holds the same note still holds it: its own release ends it.
    sendReleases (ended->messages, true);
}

void RemoteMidiCommandRouter::endAllHeldNotes (const std::function<void()>& changeBeforeNextCommand)
{
    const std::lock_guard<SpinThenWaitMutex> guard (lock);

    // Gathered first, so a note that several records hold is released once.
    HeldMidiMessages everything;
    everything.takeOver (heldWithoutOwner);

    for (auto& entry : heldNotesByOwner)
        everything.takeOver (entry.second.notes->messages);

    keptLifts.clear();
    sendReleases (everything, false);

    if (changeBeforeNextCommand != nullptr)
        changeBeforeNextCommand();
}

size_t RemoteMidiCommandRouter::getKeptLiftCount()
{
    const std::lock_guard<SpinThenWaitMutex> guard (lock);
    return keptLifts.size();
}

std::vector<RemoteMidiCommandRouter::NoteOwner> RemoteMidiCommandRouter::findOwnersHoldingNotes()
{
    // Room for the usual few, made before the lock is taken.
    std::vector<NoteOwner> owners;
    owners.reserve (16);

    const std::lock_guard<SpinThenWaitMutex> guard (lock);

    for (const auto& entry : heldNotesByOwner)
        if (! entry.second.notes->messages.isEmpty())
            owners.push_back (entry.first);

    return owners;
}

RemoteMidiCommandRouter::NoteHolder* RemoteMidiCommandRouter::findOrOpenRecord (NoteOwner owner, double now)
{
    if (owner == noOwner)
        return nullptr;

    // Only the first note of an owner without a record allocates: a group's datagram that
    // comes before any of its sessions joined, so nothing it starts is left without an owner.
    const auto [entry, isNew] = heldNotesByOwner.try_emplace (owner);
    auto& holder = entry->second;

    if (isNew)
    {
        holder.notes = std::make_shared<HeldNotes>();
        holder.notes->group = owner;
    }

    if (isNew)
        holder.heardAt = now;

    return &holder;
}

HeldMidiMessages* RemoteMidiCommandRouter::findRecordEnding (const juce::MidiMessage& noteOff, HeldMidiMessages::Press press, NoteHolder* own, double now)
{
    const auto channel = noteOff.getChannel();
    const auto noteNumber = noteOff.getNoteNumber();
    const auto endsPress = [&] (const HeldMidiMessages& held) { return held.isNoteHeldByPress (channel, noteNumber, press); };

    if (own != nullptr && endsPress (own->notes->messages))
        return &own->notes->messages;

    if (own != nullptr && own->group != noOwner)
    {
        // A hosting app's note that began as a datagram may end over its socket before the
        // socket joined the app's group.
        const auto group = heldNotesByOwner.find (own->group);

        if (group != heldNotesByOwner.end() && endsPress (group->second.notes->messages))
            return &group->second.notes->messages;

        // A page that reconnected before the server noticed its old socket had gone lets go of
        // a note it pressed there: the same device's finger. Not while the old socket is still
        // heard from: that is another tab, and its finger. Another device's never ends here.
        for (auto& entry : heldNotesByOwner)
            if (entry.second.group == own->group && now - entry.second.heardAt > silentOwnerMilliseconds
                && endsPress (entry.second.notes->messages))
                return &entry.second.notes->messages;
    }

    if (endsPress (heldWithoutOwner))
        return &heldWithoutOwner;

    return nullptr;
}

RemoteMidiCommandRouter::NoteOwner RemoteMidiCommandRouter::findHeardHolder (const juce::MidiMessage& noteOff, HeldMidiMessages::Press press,
                                                                             NoteOwner owner, const NoteHolder* own) const
{
    if (own == nullptr || own->group == noOwner)
        return noOwner;

    // A silent holder's record was taken by findRecordEnding already.
    for (const auto& entry : heldNotesByOwner)
        if (entry.first != owner && entry.second.group == own->group
            && entry.second.notes->messages.isNoteHeldByPress (noteOff.getChannel(), noteOff.getNoteNumber(), press))
            return entry.first;

    return noOwner;
}

bool RemoteMidiCommandRouter::KeptLift::ends (NoteOwner pressHolder, const juce::MidiMessage& note, HeldMidiMessages::Press notePress) const
{
    return holder == pressHolder && press == notePress && noteOff.getChannel() == note.getChannel()
        && noteOff.getNoteNumber() == note.getNoteNumber();
}

void RemoteMidiCommandRouter::forgetKeptLifts (NoteOwner holder, const juce::MidiMessage& note, HeldMidiMessages::Press press)
{
    const auto matches = [&] (const KeptLift& lift) { return lift.ends (holder, note, press); };
    keptLifts.erase (std::remove_if (keptLifts.begin(), keptLifts.end(), matches), keptLifts.end());
}

void RemoteMidiCommandRouter::keepLift (const KeptLift& lift)
{
    // One lift ends one press: a page that sends it again under other event identifiers (or a
    // device that keeps sending them) adds nothing, so the list stays as short as what is held.
    const auto same = [&] (const KeptLift& kept) { return kept.ends (lift.holder, lift.noteOff, lift.press); };

    if (std::none_of (keptLifts.begin(), keptLifts.end(), same))
        keptLifts.push_back (lift);
}

void RemoteMidiCommandRouter::applyKeptLifts (NoteOwner holder, double now)
{
    // A release for an output that is gone goes out when the same output is back.
    juce::String ignoredError;

    for (auto lift = keptLifts.begin(); lift != keptLifts.end();)
    {
        const auto found = heldNotesByOwner.find (lift->holder);
        const auto gone = found == heldNotesByOwner.end();
        const auto due = holder != noOwner ? lift->holder == holder
                                           : gone || now - found->second.heardAt > silentOwnerMilliseconds;

        if (! due)
        {
            ++lift;
            continue;
        }

        if (! gone)
        {
            auto& held = found->second.notes->messages;

            if (held.noteEnded (lift->noteOff.getChannel(), lift->noteOff.getNoteNumber(), lift->press) == HeldMidiMessages::PressEnd::noteEnded
                && ! isHeldByAnotherRecord (lift->noteOff, &held))
                deviceManager.sendRelease (lift->noteOff, ignoredError);
        }

        lift = keptLifts.erase (lift);
    }
}

bool RemoteMidiCommandRouter::isHeldByAnotherRecord (const juce::MidiMessage& noteOff, const HeldMidiMessages* except) const
{
    // Only note-offs come here, and a group's members share one record: a short walk.
    if (&heldWithoutOwner != except && heldWithoutOwner.endsHeld (noteOff))
        return true;

    for (const auto& entry : heldNotesByOwner)
        if (&entry.second.notes->messages != except && entry.second.notes->messages.endsHeld (noteOff))
            return true;

    return false;
}

void RemoteMidiCommandRouter::sendReleases (HeldMidiMessages& held, bool skipWhatOthersHold)
{
    // A release for an output that is gone goes out when the same output is back.
    juce::String ignoredError;

    for (const auto& release : held.takeReleases())
        if (! (skipWhatOthersHold && isHeldByAnotherRecord (release, &held)))
            deviceManager.sendRelease (release, ignoredError);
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

void RemoteMidiCommandRouter::rememberIfNamed (EventKey& eventId, double now)
{
    if (! eventId.text.empty())
        remember (eventId, now);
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
