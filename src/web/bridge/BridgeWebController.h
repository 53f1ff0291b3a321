#pragma once

#include "web/mdns/BridgeMdnsPublisher.h"
#include "ArrangerBrowserHandler.h"
#include "ControlConfigurationHandler.h"
#include "FeedbackControlIndex.h"
#include "FeedbackStore.h"
#include "HostingAppSessions.h"
#include "MidiCommandHandler.h"
#include "PageHeartbeat.h"
#include "PageSettingsHandler.h"
#include "web/server/HttpRequest.h"
#include "web/server/HttpResponse.h"
#include "web/server/LocalHttpServer.h"
#include "web/server/ReliableUdpMidiServer.h"
#include "web/arranger/TomberApiClient.h"
#include "midi/MidiDeviceManager.h"
#include "midi/MidiFeedbackEvent.h"
#include "midi/RemoteMidiCommandRouter.h"
#include "settings/ControlConnectionSettings.h"
#include "settings/FeedbackAppearanceSettings.h"
#include "settings/WebControlSettings.h"
#include "settings/WebInterfaceSettings.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <vector>

namespace corvanta::web
{
/** The whole network side: the page server with its REST interface and WebSocket sessions,
    the hosting apps' UDP receiver, the arranger client and the multicast DNS responder, joined
    to the control model and to the MIDI output.

    It reaches its owner only through the function objects passed to the constructor and the
    three callbacks set afterwards; each says on which thread it is called. start, stop, the
    timer and refreshControlUrl belong to the message thread; applyMidiFeedback runs on the
    MIDI input's thread and clearFeedback on any.

    While it runs it tells every open page with a "control-mappings-changed" push whenever the
    control definitions were written, whoever wrote them: a page's editor, a REST client, the
    window's Restore Defaults or Load Settings.
*/
class BridgeWebController : private juce::Timer,
                            private juce::ChangeListener
{
public:
    /** Where the servers listen and whom the client reaches. The program uses the defaults;
        tests move everything to ephemeral loopback ports. */
    struct Options
    {
        Options();

        LocalHttpServerOptions http;                    // TCP 47111 on every local address
        int udpPort = ReliableUdpMidiServer::defaultPort;
        juce::String udpBindAddress;                    // empty: every local address
        TomberApiClient::Options arranger;              // 127.0.0.1:7977
        BridgeMdnsPublisher::Configuration publisher;   // falls back to the control-page address
        std::function<juce::String()> chooseLocalAddress; // the control page's host; by default getBestLocalIPv4Address
        int timerIntervalMs = 3000;
    };

    BridgeWebController (midi::MidiDeviceManager& companionSide,
                         settings::WebControlSettings& webControlSettings,
                         settings::FeedbackAppearanceSettings& feedbackAppearanceSettings,
                         settings::WebInterfaceSettings& webInterfaceSettings,
                         std::function<bool()> isRemoteMidiAllowed,
                         std::function<bool()> isUsbMidiDeviceConnected,
                         std::function<juce::String()> getActiveConnectionMode,
                         std::function<void (settings::ControlConnectionMode)> setConnectionMode,
                         std::function<void (bool)> onNativeUsbMidiActiveChanged,
                         Options options = {});

    ~BridgeWebController() override;

    /** Told the new control-page address; message thread. */
    std::function<void (const juce::String&)> onControlUrlChanged;

    /** Told whether at least one page holds a WebSocket session; connection threads. */
    std::function<void (bool)> onClientsChanged;

    /** A page switched haptic or visual feedback on or off; a connection thread. */
    std::function<void()> onAppearanceChanged;

    /** Opens the servers and starts the responder, the arranger client and the timer. False,
        with a sentence in error, when the page server's port cannot be opened; then nothing
        runs. A UDP port that cannot be bound and a responder that cannot start are tolerated.
    */
    bool start (juce::String& error);

    /** Stops everything started, and ends on the MIDI output every note that a page or hosting
        app left held. */
    void stop();

    /** Ends every note a page or hosting app holds on the MIDI output, then runs changeOutput
        before any command can go out again: a note cannot start on the old output and end on
        the new one. Any thread. */
    void endAllHeldNotes (const std::function<void()>& changeOutput);

    /** Recomputes the control-page address and reports it, changed or not. */
    void refreshControlUrl();

    /** The control-page address as last computed; any thread. */
    juce::String getControlUrl() const;

    /** "http://" + the chosen local address + ":47111". */
    static juce::String buildControlUrl();

    /** The address of a page server at host and port; an IPv6 host is put in brackets. */
    static juce::String buildControlUrl (const juce::String& host, int port);

    /** A hosting app reported its own USB MIDI link, and one of its sessions is open. */
    bool isNativeUsbMidiActive() const;

    /** Whether any page holds a WebSocket session now. */
    bool hasOpenSessions() const;

    /** Stores the velocity for every control addressed by the arranger's note and pushes each
        change to every open page, in the order the pages connected. Any thread: the MIDI
        input's, so that no push waits for the message thread. */
    void applyMidiFeedback (const midi::MidiFeedbackEvent& event);

    /** Forgets all feedback, without telling the pages; a push of a change stored before it has
        gone out by the time it returns. Any thread. */
    void clearFeedback();

    juce::Array<FeedbackEntry> getFeedbackSnapshot() const { return feedbackStore.snapshot(); }

    /** The bound ports, for tests that asked for ephemeral ones; -1 when closed. */
    int getHttpPort() const { return httpServer.getBoundPort(); }
    int getUdpPort() const { return udpServer.getBoundPort(); }

    //==============================================================================
    HttpResponse handleHttpRequest (const HttpRequest& request);
    juce::String handleWebSocketMessage (LocalHttpServer::SessionId session, const juce::String& text);
    void handleWebSocketClosed (LocalHttpServer::SessionId session);

private:
    /** One row of the route table; a null method or path matches any. */
    struct Route
    {
        const char* method;
        const char* path;
        std::function<HttpResponse (const HttpRequest&)> handle;
    };

    std::vector<Route> makeRoutes();

    void timerCallback() override;
    bool startPublisher();

    /** The settings store changed: pushes the controls' revision when it moved. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void notifyClientsChanged();

    /** The heartbeat for that page's session now (PageHeartbeat); any thread. */
    juce::String makeHeartbeat (LocalHttpServer::SessionId session);
    juce::String makeControlUrl() const;
    void setControlUrl (const juce::String& url);

    HttpResponse servePageFile (const HttpRequest& request) const;

    //==============================================================================
    // The owner's function objects come first: the handlers below keep references to them.
    std::function<bool()> isRemoteMidiAllowed;
    std::function<bool()> isUsbMidiDeviceConnected;
    std::function<juce::String()> getActiveConnectionMode;
    std::function<void (settings::ControlConnectionMode)> setConnectionMode;
    std::function<void (bool)> onNativeUsbMidiActiveChanged;

    settings::WebControlSettings& webControlSettings;
    juce::uint64 announcedMappingsRevision = 0; // message thread

    HostingAppSessions hostingApps;

    // Held across a feedback change and its push, and around a clearing: the pages get the
    // changes in the order the store took them, and none stored before a clearing is pushed
    // after it, whichever threads apply and clear. Taken before the store's own lock and the
    // server's; a push only writes what the sockets take at once (a slow page's frame is
    // queued), so a clearing never waits for a page.
    std::mutex feedbackOrderLock;
    FeedbackStore feedbackStore;
    FeedbackControlIndex feedbackControls;
    midi::RemoteMidiCommandRouter router;
    ReliableUdpMidiServer udpServer;
    TomberApiClient apiClient;
    LocalHttpServer httpServer;
    BridgeMdnsPublisher publisher;
    PageHeartbeat heartbeat;

    MidiCommandHandler midiCommands;
    ControlConfigurationHandler controlConfiguration;
    PageSettingsHandler pageSettings;
    ArrangerBrowserHandler arrangerBrowsers;
    const std::vector<Route> routes;

    const Options options;
    const juce::StringArray ownNames;

    // Written on the message thread, read also by connection threads that send a page there.
    mutable std::mutex controlUrlLock;
    juce::String controlUrl;
    bool publisherRetryPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BridgeWebController)
};
} // namespace corvanta::web
