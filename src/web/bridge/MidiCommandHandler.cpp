#include "MidiCommandHandler.h"

#include "PageCommand.h"

namespace corvanta::web
{
MidiCommandHandler::MidiCommandHandler (midi::RemoteMidiCommandRouter& routerToUse,
                                        const std::function<bool()>& remoteMidiAllowed,
                                        HostingAppSessions& sessions)
    : router (routerToUse),
      isRemoteMidiAllowed (remoteMidiAllowed),
      hostingApps (sessions)
{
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
            return BridgeReply::nativeSession().toWebSocketMessage();

        case PageCommand::Kind::midi:
        default:
            return route (message.command).toWebSocketMessage();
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

    return route (message.command);
}

bool MidiCommandHandler::handleUdpCommand (const midi::RemoteMidiCommand& command)
{
    if (! isRemoteMidiAllowed())
        return false;

    juce::String error;
    return router.route (command, error) != midi::RemoteMidiCommandRouter::Result::rejected;
}

BridgeReply MidiCommandHandler::route (const midi::RemoteMidiCommand& command)
{
    if (! isRemoteMidiAllowed())
        return BridgeReply::error (400, BridgeErrors::usbMidiActive);

    juce::String error;

    if (router.route (command, error) == midi::RemoteMidiCommandRouter::Result::rejected)
        return BridgeReply::error (400, error);

    return BridgeReply::success();
}
} // namespace corvanta::web
