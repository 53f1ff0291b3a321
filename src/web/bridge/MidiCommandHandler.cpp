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

MidiCommandHandler::MidiCommandHandler (midi::RemoteMidiCommandRouter& routerToUse,
                                        const std::function<bool()>& remoteMidiAllowed,
                                        HostingAppSessions& sessions,
                                        CommandAgeRule::Clock clock)
    : router (routerToUse),
      isRemoteMidiAllowed (remoteMidiAllowed),
      hostingApps (sessions),
      ageClock (std::move (clock))
{
}

void MidiCommandHandler::handleWebSocketOpened (LocalHttpServer::SessionId session, const juce::String& peerAddress)
{
    auto rule = std::make_unique<CommandAgeRule> (ageClock);

    {
        const std::lock_guard<std::mutex> guard (ageRulesLock);
        ageRules.insert_or_assign (session, std::move (rule));
    }

    router.openHeldNotes (session, getAddressGroup (peerAddress));
}

void MidiCommandHandler::handleWebSocketClosed (LocalHttpServer::SessionId session)
{
    router.endHeldNotes (session);

    std::unique_ptr<CommandAgeRule> ended; // freed after the lock is let go
    const std::lock_guard<std::mutex> guard (ageRulesLock);

    if (const auto found = ageRules.find (session); found != ageRules.end())
    {
        ended = std::move (found->second);
        ageRules.erase (found);
    }
}

CommandAgeRule* MidiCommandHandler::findAgeRule (LocalHttpServer::SessionId session)
{
    const std::lock_guard<std::mutex> guard (ageRulesLock);
    const auto found = ageRules.find (session);
    return found != ageRules.end() ? found->second.get() : nullptr;
}

std::vector<LocalHttpServer::SessionId> MidiCommandHandler::findSessionsHoldingNotes()
{
    return router.findOwnersHoldingNotes();
}

juce::String MidiCommandHandler::handleWebSocketMessage (LocalHttpServer::SessionId session, const juce::String& text)
{
    const auto message = PageCommand::decode (text);

    switch (message.kind)
    {
        case PageCommand::Kind::notAnObject:
            return BridgeReply::error (400, BridgeErrors::invalidJson).toWebSocketMessage();

        case PageCommand::Kind::unknownAction:
            return BridgeReply::error (400, BridgeErrors::unknownMidiAction).toWebSocketMessage();

        case PageCommand::Kind::invalidIdentifier:
            return BridgeReply::error (400, BridgeErrors::invalidEventIdentifier).toWebSocketMessage();

        case PageCommand::Kind::nativeSession:
            hostingApps.add (session);
            router.joinHeldNotesGroup (session);
            return BridgeReply::nativeSession().toWebSocketMessage();

        case PageCommand::Kind::heartbeat:
            router.hearFrom (session);

            if (auto* rule = message.hasMadeAt ? findAgeRule (session) : nullptr)
            {
                if (message.hasHeartbeatSentAt)
                    rule->learnFromHeartbeatAnswer (message.madeAt, message.heartbeatSentAt);
                else
                    rule->learn (message.madeAt);
            }

            return {};

        case PageCommand::Kind::midi:
        default:
        {
            auto* rule = message.hasMadeAt ? findAgeRule (session) : nullptr;
            const auto isLate = rule != nullptr && rule->isLate (message.madeAt);
            return route (message.command, session, isLate).toWebSocketMessage();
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

    return route (message.command, Router::noOwner);
}

bool MidiCommandHandler::handleUdpCommand (const midi::RemoteMidiCommand& command, const juce::String& senderAddress)
{
    juce::String error;
    const auto result = send (command, getAddressGroup (senderAddress), false, error);
    return result == Router::Result::sent || result == Router::Result::duplicate;
}

Router::NoteOwner MidiCommandHandler::getAddressGroup (const juce::String& address)
{
    juce::uint32 value = 0;
    return readIPv4Address (address, value) ? addressGroupMark | value : Router::noOwner;
}

BridgeReply MidiCommandHandler::route (const midi::RemoteMidiCommand& command, NoteOwner owner, bool isLate)
{
    juce::String error;

    switch (send (command, owner, isLate, error))
    {
        case Router::Result::refused:
            return BridgeReply::error (400, BridgeErrors::usbMidiActive);

        case Router::Result::rejected:
            return BridgeReply::error (400, error);

        case Router::Result::sent:
        case Router::Result::duplicate:
        case Router::Result::late:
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

    const auto scope = isRemoteMidiAllowed() ? Router::Scope::everything : Router::Scope::releasesOnly;
    return router.route (command, owner, scope, error);
}
} // namespace corvanta::web
