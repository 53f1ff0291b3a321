/*
 * Turns page WebSocket messages, HTTP relative control changes and UDP datagrams into router
 * calls. Each WebSocket session gets a PageSession, kept in a map under sessionsLock, that holds
 * its age rule and link counters; opening and closing pair it with the router's held notes. A UDP
 * sender has no session, so its address becomes a note owner group, and its lateness comes from
 * the hosting app sessions open from that address. Every path ends in send, which picks the router
 * scope from lateness and the remote MIDI permission.
 */
#include "MidiCommandHandler.h"

#include "LocalNetworkAddress.h"
#include "PageCommand.h"

namespace corvanta::web
{
namespace
{
using Router = midi::RemoteMidiCommandRouter;

// Session identifiers count up from 1 and never reach the top bit: address groups cannot meet them.
constexpr Router::NoteOwner addressGroupMark = Router::NoteOwner (1) << 63;
} // namespace

// A null clock falls back to JUCE's high-resolution millisecond counter, the steady clock the age
// rule is fed from.
MidiCommandHandler::MidiCommandHandler (midi::RemoteMidiCommandRouter& routerToUse,
                                        const std::function<bool()>& remoteMidiAllowed,
                                        HostingAppSessions& hostingAppSessions,
                                        CommandAgeRule::Clock clock)
    : router (routerToUse),
      isRemoteMidiAllowed (remoteMidiAllowed),
      hostingApps (hostingAppSessions),
      ageClock (clock != nullptr ? std::move (clock) : CommandAgeRule::Clock (&juce::Time::getMillisecondCounterHiRes))
{
}

void MidiCommandHandler::handleWebSocketOpened (LocalHttpServer::SessionId session, const juce::String& peerAddress)
{
    // The upgrade request is the first the program heard of the page.
    const auto group = getAddressGroup (peerAddress);
    // Stamped with the clock at opening, so getLinkHealth and isGroupSilent measure silence from
    // the upgrade rather than from zero.
    auto page = std::make_unique<PageSession> (group, ageClock());

    {
        const std::lock_guard<std::mutex> guard (sessionsLock);
        sessions.insert_or_assign (session, std::move (page));
    }

    router.openHeldNotes (session, group);
}

void MidiCommandHandler::handleWebSocketClosed (LocalHttpServer::SessionId session)
{
    // Held notes are ended before the session is forgotten. A message for the session that arrives
    // after this finds no page and skips the age rule.
    router.endHeldNotes (session);

    std::unique_ptr<PageSession> ended; // freed after the lock is let go
    const std::lock_guard<std::mutex> guard (sessionsLock);

    if (const auto found = sessions.find (session); found != sessions.end())
    {
        ended = std::move (found->second);
        sessions.erase (found);
    }
}

MidiCommandHandler::PageSession* MidiCommandHandler::findSession (LocalHttpServer::SessionId session)
{
    const std::lock_guard<std::mutex> guard (sessionsLock);
    const auto found = sessions.find (session);
    return found != sessions.end() ? found->second.get() : nullptr;
}

PageHeartbeat::Link MidiCommandHandler::getLinkHealth (LocalHttpServer::SessionId session)
{
    const auto now = ageClock();
    const std::lock_guard<std::mutex> guard (sessionsLock);
    const auto found = sessions.find (session);

    if (found == sessions.end())
        return {};

    const auto& page = *found->second;
    // now is read before the lock, so a heardAt stored meanwhile by the session's message thread
    // can be later than now; jmax turns that negative gap into zero.
    return { juce::jmax (0.0, now - page.heardAt.load (std::memory_order_relaxed)),
             page.ageRule.wouldRefuseNow(),
             page.heardBeat.load (std::memory_order_relaxed),
             page.refused.load (std::memory_order_relaxed) };
}

bool MidiCommandHandler::isGroupSilent (NoteOwner group)
{
    const auto now = ageClock();
    const std::lock_guard<std::mutex> guard (sessionsLock);
    auto anyOpen = false;

    for (const auto& entry : sessions)
    {
        const auto& page = *entry.second;

        // Only hosting app sessions from the same address speak for a UDP sender; browser pages
        // there are ignored.
        if (page.addressGroup != group || ! page.isHostingApp.load (std::memory_order_relaxed))
            continue;

        // One session heard within lateAfterMilliseconds makes the group not silent: heard at 2000
        // with now at 2800 gives 800, so datagrams pass.
        if (now - page.heardAt.load (std::memory_order_relaxed) <= CommandAgeRule::lateAfterMilliseconds)
            return false;

        anyOpen = true;
    }

    // False when no hosting app session is open from that address, so a sender with no such
    // session is never judged late.
    return anyOpen;
}

void MidiCommandHandler::countRefusedDatagram (NoteOwner group)
{
    const std::lock_guard<std::mutex> guard (sessionsLock);

    for (const auto& entry : sessions)
        if (entry.second->addressGroup == group && entry.second->isHostingApp.load (std::memory_order_relaxed))
            entry.second->refused.fetch_add (1, std::memory_order_relaxed);
}

std::vector<LocalHttpServer::SessionId> MidiCommandHandler::findSessionsHoldingNotes()
{
    return router.findOwnersHoldingNotes();
}

juce::String MidiCommandHandler::handleWebSocketMessage (LocalHttpServer::SessionId session, const juce::String& text)
{
    const auto message = PageCommand::decode (text);
    auto* page = findSession (session);
    const auto arrival = page != nullptr ? ageClock() : 0.0;

    // Only this thread writes it: a plain store, no locked instruction on the command path. The
    // clock read is the one the age rule needs anyway.
    if (page != nullptr)
        page->heardAt.store (arrival, std::memory_order_relaxed);

    switch (message.kind)
    {
        case PageCommand::Kind::notAnObject:
            return BridgeReply::error (400, BridgeErrors::invalidJson).toWebSocketMessage();

        case PageCommand::Kind::unknownAction:
            return BridgeReply::error (400, BridgeErrors::unknownMidiAction).toWebSocketMessage();

        case PageCommand::Kind::invalidIdentifier:
            return BridgeReply::error (400, BridgeErrors::invalidEventIdentifier).toWebSocketMessage();

        case PageCommand::Kind::nativeSession:
            // The page is marked first, so isGroupSilent and countRefusedDatagram count it.
            // hostingApps.add then reports the USB link's state to the owner.
            if (page != nullptr)
                page->isHostingApp.store (true, std::memory_order_relaxed);

            hostingApps.add (session);
            router.joinHeldNotesGroup (session);
            return BridgeReply::nativeSession().toWebSocketMessage();

        case PageCommand::Kind::heartbeat:
        {
            auto heldBack = false;

            // A beat of 0 or less leaves the last stored one in place.
            if (page != nullptr && message.beat > 0)
                page->heardBeat.store (message.beat, std::memory_order_relaxed); // the stream keeps their order

            // An answer that echoes the heartbeat's send time is also judged by its round trip; a
            // bare stamp is judged only by its transit. A heartbeat without madeAt counts as not
            // held back.
            if (page != nullptr && message.hasMadeAt)
                heldBack = message.hasHeartbeatSentAt ? page->ageRule.learnFromHeartbeatAnswer (message.madeAt, message.heartbeatSentAt, arrival)
                                                      : page->ageRule.learn (message.madeAt, arrival);

            // What a stall held back says nothing of whether the page is still there now.
            if (! heldBack)
                router.hearFrom (session);

            return {};
        }

        case PageCommand::Kind::midi:
        default:
        {
            // A command with no stamp, or from an unknown session, is never late.
            const auto isLate = page != nullptr && message.hasMadeAt && page->ageRule.isLate (message.madeAt, arrival);
            juce::String error;
            const auto result = send (message.command, session, isLate, error);

            // Only a late result counts as refused here; a router refusal comes back as the
            // USB-active error instead.
            if (page != nullptr && result == Router::Result::late)
                page->refused.fetch_add (1, std::memory_order_relaxed);

            return replyFor (result, error).toWebSocketMessage();
        }
    }
}

BridgeReply MidiCommandHandler::handleRelativeControlChange (const HttpRequest& request)
{
    core::FlatJsonObject body;

    if (! body.parse (request.body, PageCommand::deepestCommand))
        return BridgeReply::compactInvalidJson();

    const auto message = PageCommand::decodeRelativeControlChange (body);

    if (message.kind == PageCommand::Kind::invalidIdentifier)
        return BridgeReply::error (400, BridgeErrors::invalidEventIdentifier);

    // A relative change from HTTP belongs to no session or address group, and is never judged
    // late.
    return route (message.command, Router::noOwner);
}

bool MidiCommandHandler::handleUdpCommand (const midi::RemoteMidiCommand& command, const juce::String& senderAddress)
{
    const auto group = getAddressGroup (senderAddress);
    const auto isLate = group != Router::noOwner && isGroupSilent (group);

    juce::String error;
    const auto result = send (command, group, isLate, error);

    if (result == Router::Result::late)
        countRefusedDatagram (group);

    // False only when the router rejected or refused the command; sent, duplicate, late and kept
    // all count as handled.
    return result != Router::Result::rejected && result != Router::Result::refused;
}

Router::NoteOwner MidiCommandHandler::getAddressGroup (const juce::String& address)
{
    juce::uint32 value = 0;
    return readIPv4Address (address, value) ? addressGroupMark | value : Router::noOwner;
}

BridgeReply MidiCommandHandler::route (const midi::RemoteMidiCommand& command, NoteOwner owner)
{
    juce::String error;
    const auto result = send (command, owner, false, error);
    return replyFor (result, error);
}

BridgeReply MidiCommandHandler::replyFor (Router::Result result, const juce::String& error)
{
    switch (result)
    {
        // Every result except refused and rejected reads as success to the page, late and
        // duplicate ones included.
        case Router::Result::refused:
            return BridgeReply::error (400, BridgeErrors::usbMidiActive);

        case Router::Result::rejected:
            return BridgeReply::error (400, error);

        case Router::Result::sent:
        case Router::Result::duplicate:
        case Router::Result::late:
        case Router::Result::kept:
        default:
            return BridgeReply::success();
    }
}

Router::Result MidiCommandHandler::send (const midi::RemoteMidiCommand& command, NoteOwner owner, bool isLate, juce::String& error)
{
    // While the USB route has the output, only new notes are refused: a note that went out over
    // Wi-Fi can still end. A late command sends no more than that, and says nothing about it.
    if (isLate)
        return router.route (command, owner, Router::Scope::lateReleasesOnly, error);

    // The permission is read on every command, so turning remote MIDI off stops new notes from the
    // next message on, while releases still pass.
    const auto scope = isRemoteMidiAllowed() ? Router::Scope::everything : Router::Scope::releasesOnly;
    return router.route (command, owner, scope, error);
}
} // namespace corvanta::web
