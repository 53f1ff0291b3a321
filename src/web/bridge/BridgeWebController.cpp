#include "BridgeWebController.h"

#include "BridgeJson.h"
#include "LocalNetworkAddress.h"
#include "WebAssetRoute.h"
#include "core/JsonText.h"
#include "core/SaturatingNumbers.h"

namespace corvanta::web
{
namespace
{
using core::SaturatingNumbers;

constexpr int deepestRequest = 64;

const char* const usbMidiActiveText = "USB MIDI is active in Corvanta Bridge.";
const char* const portUnavailableText = "Could not open the local control server port.";
const char* const arrangerNotConnectedText = "Tomber API is not connected.";

HttpResponse jsonReply (int statusCode, const juce::String& body)
{
    return { statusCode, BridgeJson::jsonContentType, body };
}

HttpResponse errorReply (int statusCode, const juce::String& message)
{
    return jsonReply (statusCode, makeErrorJson (message));
}

HttpResponse notFoundReply()
{
    return { 404, "text/plain; charset=utf-8", "Not found." };
}

/** The body as JSON, or a void value when it is not JSON or nests too deep. */
juce::var parseBody (const juce::String& text)
{
    juce::var parsed;
    core::JsonText::parse (text, deepestRequest, parsed);
    return parsed;
}

/** The framework counts an array as an object too; a request body must be a JSON object proper. */
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

bool hasMember (const juce::var& object, const char* name)
{
    auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr && dynamicObject->hasProperty (name);
}

/** A member as text: a missing member, and any body that is not an object, give the empty text. */
juce::String readText (const juce::var& object, const char* name)
{
    return isJsonObject (object) ? object.getProperty (name, {}).toString() : juce::String();
}

int readInt (const juce::var& object, const char* name)
{
    return core::SaturatingNumbers::toInt (object.getProperty (name, {}));
}

bool isOneOf (const juce::String& text, std::initializer_list<const char*> words)
{
    for (auto* word : words)
        if (text == word)
            return true;

    return false;
}

bool isBrowserName (const juce::String& text)
{
    for (auto* name : TomberApiSnapshot::browserNames)
        if (text == name)
            return true;

    return false;
}

juce::String jsonText (juce::DynamicObject* object)
{
    return core::JsonText::toMultiLineText (juce::var (object));
}
} // namespace

//==============================================================================
BridgeWebController::Options::Options()
{
    http.announcedHostName = BridgeMdnsPublisher::getHostName();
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
    : webControlSettings (webControls),
      feedbackAppearanceSettings (feedbackAppearance),
      webInterfaceSettings (webInterface),
      isRemoteMidiAllowed (std::move (remoteMidiAllowed)),
      isUsbMidiDeviceConnected (std::move (usbMidiDeviceConnected)),
      getActiveConnectionMode (std::move (activeConnectionMode)),
      setConnectionMode (std::move (connectionModeSetter)),
      onNativeUsbMidiActiveChanged (std::move (nativeUsbMidiActiveChanged)),
      router (companionSide),
      udpServer (bridgeOptions.udpPort, bridgeOptions.udpBindAddress),
      apiClient (bridgeOptions.arranger),
      httpServer (bridgeOptions.http),
      publisher (bridgeOptions.publisher),
      options (std::move (bridgeOptions))
{
    httpServer.requestHandler = [this] (const HttpRequest& request) { return handleHttpRequest (request); };
    httpServer.onWebSocketOpened = [this] (LocalHttpServer::SessionId) { notifyClientsChanged(); };
    httpServer.webSocketMessageHandler = [this] (LocalHttpServer::SessionId session, const juce::String& text)
    {
        return handleWebSocketMessage (session, text);
    };
    httpServer.onWebSocketClosed = [this] (LocalHttpServer::SessionId session) { handleWebSocketClosed (session); };

    udpServer.commandHandler = [this] (const midi::RemoteMidiCommand& command)
    {
        juce::String error;
        return handleUdpCommand (command, error) != midi::RemoteMidiCommandRouter::Result::rejected;
    };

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
    controlUrl = makeControlUrl();
    apiClient.start();
    startTimer (options.timerIntervalMs);
    return true;
}

void BridgeWebController::stop()
{
    stopTimer();
    publisherRetryPending = false;
    apiClient.stop();
    publisher.stop();
    httpServer.stop();
    udpServer.close();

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

    if (url != controlUrl)
    {
        controlUrl = url;

        if (onControlUrlChanged != nullptr)
            onControlUrlChanged (controlUrl);
    }
}

void BridgeWebController::refreshControlUrl()
{
    controlUrl = makeControlUrl();

    if (onControlUrlChanged != nullptr)
        onControlUrlChanged (controlUrl);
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
    if (! nativeUsbMidiConnected.load())
        return false;

    const juce::ScopedLock scoped (nativeSessionsLock);
    return ! nativeSessions.empty();
}

bool BridgeWebController::hasOpenSessions() const
{
    return httpServer.getStats().sessionCount > 0;
}

void BridgeWebController::notifyNativeUsbState()
{
    if (onNativeUsbMidiActiveChanged != nullptr)
        onNativeUsbMidiActiveChanged (isNativeUsbMidiActive());
}

void BridgeWebController::notifyClientsChanged()
{
    if (onClientsChanged != nullptr)
        onClientsChanged (hasOpenSessions());
}

void BridgeWebController::handleWebSocketClosed (LocalHttpServer::SessionId session)
{
    bool lastNativeSessionClosed = false;

    {
        const juce::ScopedLock scoped (nativeSessionsLock);
        lastNativeSessionClosed = nativeSessions.erase (session) > 0 && nativeSessions.empty();
    }

    if (lastNativeSessionClosed)
    {
        nativeUsbMidiConnected.exchange (false);
        notifyNativeUsbState();
    }

    notifyClientsChanged();
}

//==============================================================================
juce::String BridgeWebController::handleWebSocketMessage (LocalHttpServer::SessionId session, const juce::String& text)
{
    const auto message = parseBody (text);

    if (! isJsonObject (message))
        return makeErrorJson ("Invalid JSON.");

    const auto action = message.getProperty ("action", {}).toString();

    if (action == "native-session")
    {
        bool wasEmpty = false;

        {
            const juce::ScopedLock scoped (nativeSessionsLock);
            wasEmpty = nativeSessions.empty();
            nativeSessions.insert (session);
        }

        // A hosting app reports its USB MIDI link afresh once it has registered.
        if (wasEmpty)
            nativeUsbMidiConnected.exchange (false);

        notifyNativeUsbState();
        return BridgeJson::nativeSessionReply;
    }

    if (action == "note")
        return suppressOkReply (handleNoteCommand (message));

    if (action == "cc")
        return suppressOkReply (handleControlChangeCommand (message));

    if (action == "relative-cc")
    {
        HttpRequest request;
        request.method = "POST";
        request.path = "/api/relative-cc";
        request.body = text;
        return suppressOkReply (handleRelativeControlChange (request).body);
    }

    return makeErrorJson ("Unknown MIDI action.");
}

juce::String BridgeWebController::handleNoteCommand (const juce::var& message)
{
    midi::RemoteMidiCommand command;
    command.eventId = message.getProperty ("eventId", {}).toString();
    command.controlId = message.getProperty ("controlId", {}).toString();
    command.action = midi::RemoteMidiAction::note;
    command.channel = readInt (message, "channel");
    command.number = readInt (message, "noteNumber");
    command.value = (bool) message.getProperty ("pressed", {}) ? 127 : 0;
    return routeRemoteCommand (command);
}

juce::String BridgeWebController::handleControlChangeCommand (const juce::var& message)
{
    midi::RemoteMidiCommand command;
    command.eventId = message.getProperty ("eventId", {}).toString();
    command.controlId = message.getProperty ("controlId", {}).toString();
    command.action = midi::RemoteMidiAction::cc;
    command.channel = readInt (message, "channel");
    command.number = readInt (message, "controllerNumber");
    command.value = readInt (message, "value");
    return routeRemoteCommand (command);
}

juce::String BridgeWebController::routeRemoteCommand (const midi::RemoteMidiCommand& command)
{
    if (! isRemoteMidiAllowed())
        return makeErrorJson (usbMidiActiveText);

    juce::String error;

    if (router.route (command, error) == midi::RemoteMidiCommandRouter::Result::rejected)
        return makeErrorJson (error);

    return BridgeJson::okReply;
}

midi::RemoteMidiCommandRouter::Result BridgeWebController::handleUdpCommand (const midi::RemoteMidiCommand& command, juce::String& error)
{
    if (! isRemoteMidiAllowed())
    {
        error = usbMidiActiveText;
        return midi::RemoteMidiCommandRouter::Result::rejected;
    }

    return router.route (command, error);
}

HttpResponse BridgeWebController::handleRelativeControlChange (const HttpRequest& request)
{
    const auto message = parseBody (request.body);

    if (! isJsonObject (message))
        return jsonReply (400, BridgeJson::invalidJsonReply);

    midi::RemoteMidiCommand command;
    command.eventId = message.getProperty ("eventId", {}).toString();
    command.controlId = message.getProperty ("controlId", {}).toString();
    command.action = midi::RemoteMidiAction::relativeCc;
    command.channel = readInt (message, "channel");
    command.number = readInt (message, hasMember (message, "controllerNumber") ? "controllerNumber" : "controller");
    command.value = readInt (message, "delta");

    const auto reply = routeRemoteCommand (command);
    return jsonReply (reply.contains ("\"ok\":true") ? 200 : 400, reply);
}

//==============================================================================
void BridgeWebController::applyMidiFeedback (const midi::MidiFeedbackEvent& event)
{
    for (const auto& control : webControlSettings.getControls())
    {
        if (control.channel != event.channel)
            continue;

        // A control-change control takes its colour from the note it is pressed with.
        const auto matchingNote = control.type == settings::ControlMessageType::note ? control.number : control.pressNoteNumber;

        if (matchingNote != event.noteNumber)
            continue;

        if (feedbackStore.setVelocity (control.identifier, event.velocity))
            httpServer.broadcast (makeFeedbackChangedMessage (control, event.velocity));
    }
}

void BridgeWebController::clearFeedback()
{
    feedbackStore.clear();
}

//==============================================================================
HttpResponse BridgeWebController::handleHttpRequest (const HttpRequest& request)
{
    using Handler = HttpResponse (BridgeWebController::*) (const HttpRequest&);

    struct Route
    {
        const char* method;
        const char* path;
        Handler handler;
    };

    // Whole paths only: a query string makes a path that no API route has.
    static const Route apiRoutes[] = {
        { "GET", "/api/feedback-state", &BridgeWebController::handleFeedbackState },
        { "GET", "/api/connection-state", &BridgeWebController::handleConnectionState },
        { "GET", "/api/tomber-browsers", &BridgeWebController::handleBrowsers },
        { "GET", "/api/tomber-debug", &BridgeWebController::handleDebugLog },
        { "POST", "/api/tomber-debug/reset", &BridgeWebController::handleDebugReset },
        { "POST", "/api/tomber-browser-path", &BridgeWebController::handleBrowserPath },
        { "POST", "/api/tomber-activate", &BridgeWebController::handleActivate },
        { "POST", "/api/connection-mode", &BridgeWebController::handleConnectionMode },
        { "POST", "/api/native-usb-midi-state", &BridgeWebController::handleNativeUsbMidiState },
        { "POST", "/api/background", &BridgeWebController::handleBackground },
        { "POST", "/api/interface-settings", &BridgeWebController::handleInterfaceSettings },
    };

    for (const auto& route : apiRoutes)
        if (request.method == route.method && request.path == route.path)
            return (this->*route.handler) (request);

    if (request.method == "GET")
        return serveWebAsset (request.path);

    if (request.method == "POST" && request.path == "/api/relative-cc")
        return handleRelativeControlChange (request);

    if (request.method == "POST" && request.path == "/api/control-configuration")
        return handleControlConfiguration (request);

    return notFoundReply();
}

HttpResponse BridgeWebController::handleControlConfiguration (const HttpRequest& request)
{
    const auto message = parseBody (request.body);

    if (! isJsonObject (message))
        return errorReply (400, "Invalid JSON.");

    const auto operation = message.getProperty ("operation", {}).toString();

    if (operation == "list")
        return jsonReply (200, makeControlListJson (webControlSettings.getControls()));

    if (! isOneOf (operation, { "get", "set", "reset" }))
        return errorReply (400, "Unknown configuration operation.");

    const auto identifier = message.getProperty ("id", {}).toString().trim();
    const auto name = message.getProperty ("name", {}).toString();

    if (identifier.isEmpty())
        return errorReply (400, "Control identifier is required.");

    if (operation == "set")
    {
        settings::ControlDefinition definition ({}, {});
        definition.identifier = identifier;
        definition.name = name;
        definition.type = settings::parseControlType (message.getProperty ("messageType", {}).toString());
        definition.number = readInt (message, "messageNumber");
        definition.channel = readInt (message, "midiChannel");
        definition.primaryColourVelocity = readInt (message, "primaryColourVelocity");
        definition.decreaseColourVelocity = readInt (message, "decreaseColourVelocity");
        definition.increaseColourVelocity = readInt (message, "increaseColourVelocity");
        definition.feedbackIntensity = readInt (message, "feedbackIntensity");

        if (hasMember (message, "speed"))
            definition.speed = readInt (message, "speed");

        if (hasMember (message, "pressNoteNumber"))
            definition.pressNoteNumber = readInt (message, "pressNoteNumber");

        // Only the tempo bar can run the other way, and it does unless told otherwise.
        definition.reverseDirection = isTempoControl (identifier)
                                   && (! hasMember (message, "reverseDirection") || (bool) message.getProperty ("reverseDirection", {}));

        switch (webControlSettings.storeControl (definition))
        {
            case settings::WebControlSettings::StoreResult::unusableIdentifier:
                return errorReply (400, "Invalid control identifier.");

            case settings::WebControlSettings::StoreResult::tooManyControls:
                return errorReply (400, "Too many custom controls.");

            case settings::WebControlSettings::StoreResult::stored:
                break;
        }
    }
    else if (operation == "reset")
    {
        webControlSettings.removeControl (identifier);
    }

    return jsonReply (200, makeControlJson (webControlSettings.loadControl (identifier, name)));
}

//==============================================================================
HttpResponse BridgeWebController::handleFeedbackState (const HttpRequest&)
{
    juce::Array<juce::var> values;

    for (const auto& entry : feedbackStore.snapshot())
    {
        auto* value = new juce::DynamicObject();
        value->setProperty ("id", entry.id);
        value->setProperty ("velocity", entry.velocity);
        values.add (juce::var (value));
    }

    auto& appearance = feedbackAppearanceSettings;
    auto& page = webInterfaceSettings;

    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("globalColorIntensity", appearance.getOverallFeedbackIntensity());
    object->setProperty ("hapticIntensity", appearance.getHapticIntensity());
    object->setProperty ("hapticFeedbackEnabled", appearance.getHapticFeedbackEnabled());
    object->setProperty ("visualFeedbackIntensity", appearance.getVisualFeedbackIntensity());
    object->setProperty ("visualFeedbackEnabled", appearance.getVisualFeedbackEnabled());
    object->setProperty ("visualFeedbackLengthMs", appearance.getVisualFeedbackLengthMs());
    object->setProperty ("visualFeedbackButtons", appearance.getVisualFeedbackButtons());
    object->setProperty ("visualFeedbackKnobs", appearance.getVisualFeedbackKnobs());
    object->setProperty ("visualFeedbackFaders", appearance.getVisualFeedbackFaders());
    object->setProperty ("visualFeedbackBar", appearance.getVisualFeedbackBar());
    object->setProperty ("backgroundMode", settings::backgroundModeToString (appearance.getBackgroundMode()));
    object->setProperty ("slowFaders", page.getSlowFaders());
    object->setProperty ("momentumEnabled", page.getMomentum());
    object->setProperty ("editModeEnabled", page.getEditMode());
    object->setProperty ("layoutMode", settings::webLayoutModeToString (page.getLayoutMode()));
    object->setProperty ("tomberPanelAssignments", page.getPanelAssignments());
    object->setProperty ("values", values);
    return jsonReply (200, jsonText (object));
}

HttpResponse BridgeWebController::handleConnectionState (const HttpRequest&)
{
    const auto modeIsUsb = getActiveConnectionMode() == "usb";
    const auto usbLinkPresent = isUsbMidiDeviceConnected() || isNativeUsbMidiActive();

    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("activeConnection", modeIsUsb && usbLinkPresent ? "usb" : "wifi");
    return jsonReply (200, jsonText (object));
}

HttpResponse BridgeWebController::handleConnectionMode (const HttpRequest& request)
{
    const auto mode = readText (parseBody (request.body), "mode");

    if (! isOneOf (mode, { "usb", "wifi" }))
        return errorReply (400, "Mode must be usb or wifi.");

    const auto wantsUsb = mode == "usb";

    if (wantsUsb && ! isNativeUsbMidiActive() && ! isUsbMidiDeviceConnected())
        return errorReply (409, "Connect a USB MIDI device before selecting USB MIDI.");

    if (setConnectionMode != nullptr)
        setConnectionMode (wantsUsb ? settings::ControlConnectionMode::usb : settings::ControlConnectionMode::wifi);

    return jsonReply (200, makeActiveConnectionReply (wantsUsb));
}

HttpResponse BridgeWebController::handleNativeUsbMidiState (const HttpRequest& request)
{
    const auto message = parseBody (request.body);

    if (! isJsonObject (message) || ! hasMember (message, "connected"))
        return errorReply (400, "USB MIDI state is required.");

    nativeUsbMidiConnected.exchange ((bool) message.getProperty ("connected", {}));
    notifyNativeUsbState();

    // The owner may already have changed the mode in force; the answer says what holds now.
    const auto usbLinkPresent = isNativeUsbMidiActive() || isUsbMidiDeviceConnected();
    return jsonReply (200, makeActiveConnectionReply (usbLinkPresent && getActiveConnectionMode() == "usb"));
}

HttpResponse BridgeWebController::handleBackground (const HttpRequest& request)
{
    settings::BackgroundMode mode;

    if (! settings::parseBackgroundMode (readText (parseBody (request.body), "mode"), mode))
        return errorReply (400, "Background mode is required.");

    feedbackAppearanceSettings.setBackgroundMode (mode);
    return jsonReply (200, BridgeJson::okReply);
}

HttpResponse BridgeWebController::handleInterfaceSettings (const HttpRequest& request)
{
    const auto message = parseBody (request.body);

    if (! isJsonObject (message))
        return errorReply (400, "Invalid interface settings.");

    const auto setting = message.getProperty ("setting", {}).toString();

    if (isOneOf (setting, { "slowFaders", "momentum", "editMode", "hapticFeedback", "visualFeedback" }))
    {
        const auto enabledValue = message.getProperty ("enabled", {});

        if (! enabledValue.isBool())
            return errorReply (400, "Enabled must be a boolean.");

        const auto enabled = (bool) enabledValue;

        if (setting == "slowFaders")
            webInterfaceSettings.setSlowFaders (enabled);
        else if (setting == "momentum")
            webInterfaceSettings.setMomentum (enabled);
        else if (setting == "editMode")
            webInterfaceSettings.setEditMode (enabled);
        else if (setting == "hapticFeedback")
            feedbackAppearanceSettings.setHapticFeedbackEnabled (enabled);
        else
            feedbackAppearanceSettings.setVisualFeedbackEnabled (enabled);

        if (isOneOf (setting, { "hapticFeedback", "visualFeedback" }) && onAppearanceChanged != nullptr)
            onAppearanceChanged();

        return jsonReply (200, BridgeJson::okReply);
    }

    if (setting == "layout")
    {
        settings::WebLayoutMode layout;

        if (! settings::parseWebLayoutMode (message.getProperty ("mode", {}).toString(), layout))
            return errorReply (400, "Layout mode must be fit or fill.");

        webInterfaceSettings.setLayoutMode (layout);
        return jsonReply (200, BridgeJson::okReply);
    }

    if (setting == "tomberPanels")
    {
        const auto* assignments = message.getProperty ("assignments", {}).getArray();

        if (assignments == nullptr || assignments->size() != 3)
            return errorReply (400, "Exactly three Tomber panel assignments are required.");

        juce::StringArray browsers;

        for (const auto& element : *assignments)
        {
            const auto browser = element.toString();

            if (! isOneOf (browser, { "styles", "presets", "banks", "lyrics" }))
                return errorReply (400, "Invalid Tomber browser assignment.");

            browsers.add (browser);
        }

        webInterfaceSettings.setPanelAssignments (browsers);
        return jsonReply (200, BridgeJson::okReply);
    }

    return errorReply (400, "Unknown interface setting.");
}

//==============================================================================
juce::String BridgeWebController::makeBrowsersJson (const TomberApiSnapshot& snapshot)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("connected", snapshot.connected);
    object->setProperty ("tomberUnavailable", snapshot.unavailable);
    object->setProperty ("tempoBpm", snapshot.tempoBpm);
    object->setProperty ("stylesFeedbackRevision", (juce::int64) snapshot.stylesFeedbackRevision);
    object->setProperty ("styleMemoryNames", snapshot.styleMemoryNames);
    object->setProperty ("padNames", snapshot.padNames);
    object->setProperty ("bankMemoryNames", snapshot.bankMemoryNames);

    for (size_t i = 0; i < TomberApiSnapshot::browserNames.size(); ++i)
        object->setProperty (TomberApiSnapshot::browserNames[i], makeBrowserJson (snapshot.browsers[i]));

    return jsonText (object);
}

HttpResponse BridgeWebController::handleBrowsers (const HttpRequest&)
{
    return jsonReply (200, makeBrowsersJson (apiClient.getSnapshot()));
}

HttpResponse BridgeWebController::handleDebugLog (const HttpRequest&)
{
    const auto logs = apiClient.getDebugLogs();

    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("received", logs.received);
    object->setProperty ("browserReceived", logs.browserReceived);
    object->setProperty ("sent", logs.sent);

    auto reply = jsonReply (200, jsonText (object));
    reply.allowNullOrigin = true;
    return reply;
}

HttpResponse BridgeWebController::handleDebugReset (const HttpRequest&)
{
    apiClient.clearDebugLogs();
    return jsonReply (200, BridgeJson::okReply);
}

HttpResponse BridgeWebController::handleBrowserPath (const HttpRequest& request)
{
    const auto message = parseBody (request.body);
    const auto browser = readText (message, "browser");
    const auto path = readText (message, "path");

    if (! isBrowserName (browser))
        return errorReply (400, "Unknown Tomber browser.");

    if (path.isEmpty())
        return errorReply (400, "Tomber browser path is empty.");

    if (! apiClient.setBrowserPath (browser, path))
        return errorReply (503, arrangerNotConnectedText);

    if (! apiClient.waitForDirectory (browser, path))
        return errorReply (409, "Tomber did not open this folder. This browser may currently be read-only.");

    return handleBrowsers (request);
}

HttpResponse BridgeWebController::handleActivate (const HttpRequest& request)
{
    const auto message = parseBody (request.body);
    const auto browser = readText (message, "browser");
    const auto path = readText (message, "path");

    if (! isOneOf (browser, { "styles", "presets", "banks", "lyrics" }))
        return errorReply (501, "Tomber does not expose file activation for this browser.");

    if (path.isEmpty())
        return errorReply (400, "Tomber file path is empty.");

    const auto revisionBefore = apiClient.getSnapshot().stylesFeedbackRevision;

    if (! apiClient.activateFile (browser, path))
        return errorReply (503, arrangerNotConnectedText);

    // The arranger confirms a style only by counting its revision on; without that the page
    // still gets the browsers and compares the revision itself.
    if (browser == "styles")
        apiClient.waitForStylesRevisionAbove (revisionBefore);

    return handleBrowsers (request);
}
} // namespace corvanta::web
