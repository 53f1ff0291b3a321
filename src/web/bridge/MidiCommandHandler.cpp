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
                                        HostingAppSessions& sessions)
    : router (routerToUse),
      isRemoteMidiAllowed (remoteMidiAllowed),
      hostingApps (sessions)
{
}

void MidiCommandHandler::handleWebSocketOpened (LocalHttpServer::SessionId session, const juce::String& peerAddress)
{
    router.openHeldNotes (session, getAddressGroup (peerAddress));
}

void MidiCommandHandler::handleWebSocketClosed (LocalHttpServer::SessionId session)
{
    router.endHeldNotes (session);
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

        case PageCommand::Kind::midi:
        default:
            return route (message.command, session).toWebSocketMessage();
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
    const auto result = send (command, getAddressGroup (senderAddress), error);
    return result == Router::Result::sent || result == Router::Result::duplicate;
}

Router::NoteOwner MidiCommandHandler::getAddressGroup (const juce::String& address)
{
    juce::uint32 value = 0;
    return readIPv4Address (address, value) ? addressGroupMark | value : Router::noOwner;
}

BridgeReply MidiCommandHandler::route (const midi::RemoteMidiCommand& command, NoteOwner owner)
{
    juce::String error;

    switch (send (command, owner, error))
    {
        case Router::Result::refused:
            return BridgeReply::error (400, BridgeErrors::usbMidiActive);

        case Router::Result::rejected:
            return BridgeReply::error (400, error);

        case Router::Result::sent:
        case Router::Result::duplicate:
        default:
            return BridgeReply::success();
    }
}

Router::Result MidiCommandHandler::send (const midi::RemoteMidiCommand& command, NoteOwner owner, juce::String& error)
{
    // While the USB route has the output, only new notes are refused: a note that went out over
    // Wi-Fi can still end.
    const auto scope = isRemoteMidiAllowed() ? Router::Scope::everything : Router::Scope::releasesOnly;
    return router.route (command, owner, scope, error);
}
} // namespace corvanta::web
