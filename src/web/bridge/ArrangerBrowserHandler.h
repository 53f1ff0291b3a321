#pragma once

#include "BridgeReply.h"
#include "web/arranger/TomberApiClient.h"
#include "web/server/HttpRequest.h"

namespace corvanta::web
{
/** The arranger as the pages reach it: its browsers, opening a folder, activating a file, and
    the client's message logs. Connection threads; a folder or style request waits up to about
    1.2 s on its own thread for the arranger to follow.
*/
class ArrangerBrowserHandler
{
public:
    explicit ArrangerBrowserHandler (TomberApiClient& apiClient);

    BridgeReply handleBrowsers (const HttpRequest& request);
    BridgeReply handleDebugLog (const HttpRequest& request);
    BridgeReply handleDebugReset (const HttpRequest& request);
    BridgeReply handleBrowserPath (const HttpRequest& request);
    BridgeReply handleActivate (const HttpRequest& request);

private:
    TomberApiClient& apiClient;
};
} // namespace corvanta::web
