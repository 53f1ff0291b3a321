#include "BridgeWebController.h"

#include "BridgeJson.h"
#include "LocalNetworkAddress.h"
#include "WebAssetRoute.h"
#include "web/server/RequestOrigin.h"

namespace corvanta::web
{
namespace
{
const char* const portUnavailableText = "Could not open the local control server port.";

HttpResponse notFoundReply()
{
    return { 404, "text/plain; charset=utf-8", "Not found." };
}

/** A route row's handler for a handler object's member that answers with a BridgeReply. */
template <typename Handler>
std::function<HttpResponse (const HttpRequest&)> answer (Handler& handler, BridgeReply (Handler::*member) (const HttpRequest&))
{
    return [&handler, member] (const HttpRequest& request) { return (handler.*member) (request).toHttpResponse(); };
}
} // namespace

//==============================================================================
BridgeWebController::Options::Options()
{
    http.announcedHostName = BridgeMdnsPublisher::getHostName();

    // The arranger's debug page is opened from a file: its browser names no origin.
    http.nullOriginPostPaths.add ("/api/tomber-debug/reset");
    publisher.chooseFallbackAddress = [] { return getBestLocalIPv4Address(); };
    chooseLocalAddress = [] { return getBestLocalIPv4Address(); };
}

BridgeWebController::BridgeWebController (midi::MidiDeviceManager& companionSide,
                                          settings::WebControlSettings& webControls,
                                          settings::FeedbackAppearanceSettings& feedbackAppearance,
                                          settings::WebInterfaceSettings& webInterface,
                                          std::function<bool()> remoteMidiAllowed,
                                          std::function<bool()> usbMidiDeviceConnected,
                                          std::function<juce::String()> activeConnectionMode,
                                          std::function<void (settings::ControlConnectionMode)> connectionModeSetter,
                                          std::function<void (bool)> nativeUsbMidiActiveChanged,
                                          Options bridgeOptions)
    : isRemoteMidiAllowed (std::move (remoteMidiAllowed)),
      isUsbMidiDeviceConnected (std::move (usbMidiDeviceConnected)),
      getActiveConnectionMode (std::move (activeConnectionMode)),
      setConnectionMode (std::move (connectionModeSetter)),
      onNativeUsbMidiActiveChanged (std::move (nativeUsbMidiActiveChanged)),
      webControlSettings (webControls),
      hostingApps (onNativeUsbMidiActiveChanged),
      feedbackControls (webControls),
      router (companionSide),
      udpServer (bridgeOptions.udpPort, bridgeOptions.udpBindAddress),
      apiClient (bridgeOptions.arranger),
      httpServer (bridgeOptions.http),
      publisher (bridgeOptions.publisher),
      heartbeat ([this] { httpServer.sendToEach ([this] (LocalHttpServer::SessionId session) { return makeHeartbeat (session); }); }),
      midiCommands (router, isRemoteMidiAllowed, hostingApps),
      controlConfiguration (webControls),
      pageSettings (feedbackAppearance, webInterface, feedbackStore, hostingApps,
                    { isUsbMidiDeviceConnected, getActiveConnectionMode, setConnectionMode, onAppearanceChanged }),
      arrangerBrowsers (apiClient),
      routes (makeRoutes()),
      options (std::move (bridgeOptions)),
      ownNames (namesOfThisComputer (options.http.announcedHostName))
{
    httpServer.requestHandler = [this] (const HttpRequest& request) { return handleHttpRequest (request); };
    httpServer.makeFirstWebSocketText = [this] (LocalHttpServer::SessionId session) { return makeHeartbeat (session); };
    httpServer.onWebSocketOpened = [this] (LocalHttpServer::SessionId) { notifyClientsChanged(); };
    httpServer.onWebSocketOpenedFrom = [this] (LocalHttpServer::SessionId session, const juce::String& address)
    {
        midiCommands.handleWebSocketOpened (session, address);
    };
    httpServer.webSocketMessageHandler = [this] (LocalHttpServer::SessionId session, const juce::String& text)
    {
        return handleWebSocketMessage (session, text);
    };
    httpServer.onWebSocketClosed = [this] (LocalHttpServer::SessionId session) { handleWebSocketClosed (session); };

    // A phone that drops off the network says nothing; a held note must not wait for TCP to notice.
    httpServer.findWatchedSessions = [this] { return midiCommands.findSessionsHoldingNotes(); };

    udpServer.commandHandler = [this] (const midi::RemoteMidiCommand& command, const juce::String& sender)
    {
        return midiCommands.handleUdpCommand (command, sender);
    };

    // A hosting app that vanishes before its socket registered, or after it closed, leaves
    // notes that no session ends: they end once its datagrams have stopped for a while.
    udpServer.onTick = [this] { router.endQuietRecords(); };

    apiClient.onStateChanged = [this] (const TomberStateChange& change) { httpServer.broadcast (makeStateChangedMessage (change)); };

    // A new address reaches the control-page address through the timer within one period.
    publisher.onAddressesChanged = [] (const juce::String&) {};
}

BridgeWebController::~BridgeWebController()
{
    stop();
}

//==============================================================================
bool BridgeWebController::start (juce::String& error)
{
    publisherRetryPending = false;

    // Without UDP the hosting apps fall back to their WebSocket.
    juce::String udpError;
    udpServer.open (udpError);

    error.clear();

    if (! httpServer.start (error))
    {
        error = portUnavailableText;
        udpServer.close();
        return false;
    }

    publisherRetryPending = ! startPublisher();
    setControlUrl (makeControlUrl());
    apiClient.start();
    heartbeat.start();
    startTimer (options.timerIntervalMs);

    // The pages that connect from now on read the controls as they are.
    announcedMappingsRevision = settings::WebControlSettings::getRevision();
    webControlSettings.addChangeListener (this);
    return true;
}

void BridgeWebController::stop()
{
    webControlSettings.removeChangeListener (this);
    stopTimer();
    publisherRetryPending = false;
    apiClient.stop();
    publisher.stop();
    heartbeat.stop();
    httpServer.stop();
    udpServer.close();

    // Every session has ended its own notes by now; nothing can start another. What is left
    // (datagrams from a device without a session) ends here, while the output is still open.
    router.endAllHeldNotes();

    // A restarted bridge sends an event again even when a page retries an identifier it used before.
    router.clearRecentEvents();
}

bool BridgeWebController::startPublisher()
{
    juce::String publisherError;
    return publisher.start (publisherError);
}

void BridgeWebController::timerCallback()
{
    if (publisherRetryPending && startPublisher())
        publisherRetryPending = false;

    const auto url = makeControlUrl();

    if (url != getControlUrl())
    {
        setControlUrl (url);

        if (onControlUrlChanged != nullptr)
            onControlUrlChanged (url);
    }
}

void BridgeWebController::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Every change of the store comes here, the palette's and the page settings' too, and
    // several writes may come as one: only a revision not yet told is pushed, and only once.
    const auto revision = settings::WebControlSettings::getRevision();

    if (revision == announcedMappingsRevision)
        return;

    announcedMappingsRevision = revision;
    httpServer.broadcast (makeControlMappingsChangedMessage (revision));
}

void BridgeWebController::refreshControlUrl()
{
    const auto url = makeControlUrl();
    setControlUrl (url);

    if (onControlUrlChanged != nullptr)
        onControlUrlChanged (url);
}

juce::String BridgeWebController::getControlUrl() const
{
    const std::lock_guard<std::mutex> lock (controlUrlLock);
    return controlUrl;
}

void BridgeWebController::setControlUrl (const juce::String& url)
{
    const std::lock_guard<std::mutex> lock (controlUrlLock);
    controlUrl = url;
}

juce::String BridgeWebController::buildControlUrl()
{
    return buildControlUrl (getBestLocalIPv4Address(), LocalHttpServerOptions().port);
}

juce::String BridgeWebController::buildControlUrl (const juce::String& host, int port)
{
    const auto address = host.containsChar (':') ? "[" + host + "]" : host;
    return "http://" + address + ":" + juce::String (port);
}

juce::String BridgeWebController::makeControlUrl() const
{
    const auto boundPort = httpServer.getBoundPort();
    const auto host = options.chooseLocalAddress != nullptr ? options.chooseLocalAddress() : getBestLocalIPv4Address();
    return buildControlUrl (host, boundPort > 0 ? boundPort : options.http.port);
}

//==============================================================================
bool BridgeWebController::isNativeUsbMidiActive() const
{
    return hostingApps.isUsbLinkActive();
}

bool BridgeWebController::hasOpenSessions() const
{
    return httpServer.getStats().sessionCount > 0;
}

juce::String BridgeWebController::makeHeartbeat (LocalHttpServer::SessionId session)
{
    return PageHeartbeat::messageAt (juce::Time::getMillisecondCounterHiRes(), midiCommands.getLinkHealth (session));
}

void BridgeWebController::notifyClientsChanged()
{
    if (onClientsChanged != nullptr)
        onClientsChanged (hasOpenSessions());
}

void BridgeWebController::endAllHeldNotes (const std::function<void()>& changeOutput)
{
    router.endAllHeldNotes (changeOutput);
}

void BridgeWebController::handleWebSocketClosed (LocalHttpServer::SessionId session)
{
    midiCommands.handleWebSocketClosed (session);
    hostingApps.remove (session);
    notifyClientsChanged();
}

juce::String BridgeWebController::handleWebSocketMessage (LocalHttpServer::SessionId session, const juce::String& text)
{
    return midiCommands.handleWebSocketMessage (session, text);
}

//==============================================================================
void BridgeWebController::applyMidiFeedback (const midi::MidiFeedbackEvent& event)
{
    // Looked up before the order lock: a rebuild of the index reads the settings store, which a
    // clearing must not wait for. Used only if the index is still current under the lock, or a
    // replacement of the settings and its clearing in between would have the old mapping light
    // a control in the cleared store until the note came again. Should the controls keep
    // changing, the last look-up is made under the lock.
    constexpr int lookUpsBeforeTheLock = 3;

    for (int attempt = 1;; ++attempt)
    {
        auto found = feedbackControls.findControls (event.channel, event.noteNumber);

        if (options.afterFeedbackLookUp != nullptr)
            options.afterFeedbackLookUp();

        const std::lock_guard<std::mutex> order (feedbackOrderLock);

        if (! feedbackControls.isCurrent (found))
        {
            if (attempt < lookUpsBeforeTheLock)
                continue;

            found = feedbackControls.findControls (event.channel, event.noteNumber);
        }

        for (const auto& identifier : found.identifiers)
            if (feedbackStore.setVelocity (identifier, event.velocity))
                httpServer.broadcast (makeFeedbackChangedMessage (identifier, event.velocity));

        return;
    }
}

void BridgeWebController::clearFeedback()
{
    // Called after the settings were replaced: the controls are read afresh as well. Both under
    // the order lock, so a feedback note finds its look-up out of date whenever it finds the
    // store cleared.
    const std::lock_guard<std::mutex> order (feedbackOrderLock);
    feedbackControls.invalidate();
    feedbackStore.clear();
}

//==============================================================================
std::vector<BridgeWebController::Route> BridgeWebController::makeRoutes()
{
    // Whole paths only: a query string makes a path that no API route has. The first row whose
    // method and path match decides.
    return {
        { "GET",  "/api/feedback-state",        answer (pageSettings, &PageSettingsHandler::handleFeedbackState) },
        { "GET",  "/api/connection-state",      answer (pageSettings, &PageSettingsHandler::handleConnectionState) },
        { "GET",  "/api/tomber-browsers",       answer (arrangerBrowsers, &ArrangerBrowserHandler::handleBrowsers) },
        { "GET",  "/api/tomber-debug",          answer (arrangerBrowsers, &ArrangerBrowserHandler::handleDebugLog) },
        { "POST", "/api/tomber-debug/reset",    answer (arrangerBrowsers, &ArrangerBrowserHandler::handleDebugReset) },
        { "POST", "/api/tomber-browser-path",   answer (arrangerBrowsers, &ArrangerBrowserHandler::handleBrowserPath) },
        { "POST", "/api/tomber-activate",       answer (arrangerBrowsers, &ArrangerBrowserHandler::handleActivate) },
        { "POST", "/api/connection-mode",       answer (pageSettings, &PageSettingsHandler::handleConnectionMode) },
        { "POST", "/api/native-usb-midi-state", answer (pageSettings, &PageSettingsHandler::handleNativeUsbMidiState) },
        { "POST", "/api/background",            answer (pageSettings, &PageSettingsHandler::handleBackground) },
        { "POST", "/api/interface-settings",    answer (pageSettings, &PageSettingsHandler::handleInterfaceSettings) },
        { "GET",  nullptr,                      [this] (const HttpRequest& request) { return servePageFile (request); } },
        { "POST", "/api/relative-cc",           answer (midiCommands, &MidiCommandHandler::handleRelativeControlChange) },
        { "POST", "/api/control-configuration", answer (controlConfiguration, &ControlConfigurationHandler::handle) },
        { nullptr, nullptr,                     [] (const HttpRequest&) { return notFoundReply(); } },
    };
}

HttpResponse BridgeWebController::servePageFile (const HttpRequest& request) const
{
    auto reply = serveWebAsset (request.path);

    // A page loaded under a name this computer does not answer to (the name a home router
    // gives it, say) could change nothing: the server refuses such names for anything but a
    // read, as it must for a web site whose name was rebound to this address. So the page is
    // sent to the address the window shows. A rebound site learns nothing from that: its
    // script may not read a reply from another origin, and the page is the same page.
    const auto named = findHeaderValue (request.headers, "Host").isNotEmpty();

    if (reply.statusCode != 200 || ! named || isHostOfThisComputer (request.headers, ownNames))
        return reply;

    const auto address = getControlUrl() + request.path;
    HttpResponse redirect (307, "text/plain; charset=utf-8", "The control page is at " + address + ".");
    redirect.location = address;
    return redirect;
}

HttpResponse BridgeWebController::handleHttpRequest (const HttpRequest& request)
{
    for (const auto& route : routes)
        if ((route.method == nullptr || request.method == route.method) && (route.path == nullptr || request.path == route.path))
            return route.handle (request);

    return notFoundReply();
}
} // namespace corvanta::web
