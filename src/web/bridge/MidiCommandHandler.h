#pragma once

#include "BridgeReply.h"
#include "HostingAppSessions.h"
#include "midi/RemoteMidiCommandRouter.h"
#include "web/server/HttpRequest.h"
#include "web/server/LocalHttpServer.h"

#include <functional>

namespace corvanta::web
{
/** The commands from pages and hosting apps: WebSocket messages, POST /api/relative-cc and UDP
    datagrams. Each becomes one RemoteMidiCommand for the router, sent only while the owner allows
    remote MIDI. Runs on connection threads and the UDP receiver's thread at once, and holds no
    lock of its own.
*/
class MidiCommandHandler
{
public:
    /** Everything given must outlive the handler; isRemoteMidiAllowed must be set. */
    MidiCommandHandler (midi::RemoteMidiCommandRouter& router,
                        const std::function<bool()>& isRemoteMidiAllowed,
                        HostingAppSessions& hostingApps);

    /** The reply for the page's session; empty when the page need not be sent anything. */
    juce::String handleWebSocketMessage (LocalHttpServer::SessionId session, const juce::String& text);

    /** POST /api/relative-cc: 200 when the command went out (or was a repeat), 400 otherwise. */
    BridgeReply handleRelativeControlChange (const HttpRequest& request);

    /** A hosting app's datagram, already read and checked: true when accepted (sent, or a repeat). */
    bool handleUdpCommand (const midi::RemoteMidiCommand& command);

private:
    BridgeReply route (const midi::RemoteMidiCommand& command);

    midi::RemoteMidiCommandRouter& router;
    const std::function<bool()>& isRemoteMidiAllowed;
    HostingAppSessions& hostingApps;
};
} // namespace corvanta::web
