/*
 * Turns the pages' arranger requests into calls on the shared TomberApiClient and answers with
 * JSON. The folder and activation handlers check the body's browser and path, send the request,
 * then wait on the calling thread for the arranger to follow. Their success reply is the full
 * browsers document, so the page sees the new state in the same answer.
 */
#include "ArrangerBrowserHandler.h"

#include "BridgeJson.h"
#include "RequestBody.h"
#include "core/JsonText.h"
#include "settings/TomberFileBrowsers.h"

#include <algorithm>

namespace corvanta::web
{
namespace
{
// Used for 503 whenever the client reports the request was not written.
const char* const arrangerNotConnectedText = "Tomber API is not connected.";

// Exact, case-sensitive comparison with the eight snapshot browser names.
bool isBrowserName (const juce::String& text)
{
    return std::any_of (TomberApiSnapshot::browserNames.begin(), TomberApiSnapshot::browserNames.end(),
                        [&text] (const char* name) { return text == name; });
}
} // namespace

ArrangerBrowserHandler::ArrangerBrowserHandler (TomberApiClient& client)
    : apiClient (client)
{
}

BridgeReply ArrangerBrowserHandler::handleBrowsers (const HttpRequest&)
{
    return BridgeReply::document (makeBrowsersJson (apiClient.getSnapshot()));
}

BridgeReply ArrangerBrowserHandler::handleDebugLog (const HttpRequest&)
{
    const auto logs = apiClient.getDebugLogs();

    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("received", logs.received);
    object->setProperty ("browserReceived", logs.browserReceived);
    object->setProperty ("sent", logs.sent);

    // The logs reply is the only one in this handler that allows a null origin.
    return BridgeReply::document (core::JsonText::toMultiLineText (juce::var (object))).withNullOriginAllowed();
}

BridgeReply ArrangerBrowserHandler::handleDebugReset (const HttpRequest&)
{
    apiClient.clearDebugLogs();
    return BridgeReply::success();
}

BridgeReply ArrangerBrowserHandler::handleBrowserPath (const HttpRequest& request)
{
    const RequestBody message (request.body);
    const auto browser = message.getText ("browser");
    const auto path = message.getText ("path");

    // The browser is checked before the path, so an unknown browser is reported even when the path
    // is empty too.
    if (! isBrowserName (browser))
        return BridgeReply::error (400, "Unknown Tomber browser.");

    if (path.isEmpty())
        return BridgeReply::error (400, "Tomber browser path is empty.");

    if (! apiClient.setBrowserPath (browser, path))
        return BridgeReply::error (503, arrangerNotConnectedText);

    // A request written whole does not show the arranger moved; 409 means the directory was not
    // shown within the wait.
    if (! apiClient.waitForDirectory (browser, path))
        return BridgeReply::error (409, "Tomber did not open this folder. This browser may currently be read-only.");

    return handleBrowsers (request);
}

BridgeReply ArrangerBrowserHandler::handleActivate (const HttpRequest& request)
{
    const RequestBody message (request.body);
    const auto browser = message.getText ("browser");
    const auto path = message.getText ("path");

    // Membership comes from settings::TomberFileBrowsers rather than isBrowserName; any name
    // outside that list gets 501.
    if (! settings::TomberFileBrowsers::contains (browser))
        return BridgeReply::error (501, "Tomber does not expose file activation for this browser.");

    if (path.isEmpty())
        return BridgeReply::error (400, "Tomber file path is empty.");

    // Read before sending, so a revision counted on because of this activation lies above it.
    const auto revisionBefore = apiClient.getSnapshot().stylesFeedbackRevision;

    if (! apiClient.activateFile (browser, path))
        return BridgeReply::error (503, arrangerNotConnectedText);

    // The arranger confirms a style only by counting its revision on; without that the page
    // still gets the browsers and compares the revision itself.
    if (browser == "styles")
        apiClient.waitForStylesRevisionAbove (revisionBefore);

    // The styles wait's result is not checked; a written request always ends in the browsers
    // document.
    return handleBrowsers (request);
}
} // namespace corvanta::web
