#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "WebSocketSession.h"
#include "platform/SocketIo.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanta::web
{
/** How many WebSocket sessions are open. */
struct SessionStats
{
    int sessionCount = 0;
};

/** Where the server listens and the limits that keep a hostile or vanished device
    from holding its threads.
*/
struct LocalHttpServerOptions
{
    int port = 47111;
    juce::String bindAddress;                 // empty: every local address
    int maximumConnections = 64;              // further connections are closed at once
    int maximumSessions = 32;                 // further upgrades get a 503 reply
    int requestTimeoutMilliseconds = 10000;   // a request must arrive in full within this
    int frameTimeoutMilliseconds = 10000;     // the rest of a WebSocket frame after its first byte
    int replyTimeoutMilliseconds = 10000;     // sending one plain reply
    int drainMilliseconds = 1000;             // reading what a cut request still sends, after the reply
    platform::KeepAliveTimes keepAlive;       // a phone that left the network is dropped within a minute
};

/** False when the request names an Origin whose host and port differ from its Host
    header (an "Origin: null" included): another site's page is trying to drive the
    program through the visitor's browser. Requests without an Origin pass.
*/
bool isRequestFromSameOrigin (const juce::String& headerBlock);

/** The program's TCP server: one plain HTTP request per connection, or a WebSocket
    session on "/ws". It knows nothing of what the requests mean: its owner sets the four
    callbacks once, before start, and pushes texts to every open session with broadcast.

    Handlers run on the connection threads, many at a time, and must be thread-safe.
    The callbacks are never called while the server holds a lock.
*/
class LocalHttpServer : private juce::Thread
{
public:
    using SessionId = juce::uint64;

    explicit LocalHttpServer (LocalHttpServerOptions options = {});
    ~LocalHttpServer() override;

    /** Answers every plain request. */
    std::function<HttpResponse (const HttpRequest&)> requestHandler;

    /** A session was registered (called on its connection thread, before any message). */
    std::function<void (SessionId)> onWebSocketOpened;

    /** One received text message; a non-empty result is queued back to that session only. */
    std::function<juce::String (SessionId, const juce::String&)> webSocketMessageHandler;

    /** A session has left the session map (called on its connection thread). */
    std::function<void (SessionId)> onWebSocketClosed;

    /** Opens the listening port and starts accepting; true at once when already running. */
    bool start (juce::String& error);

    /** Stops accepting, ends every connection and session, and returns once every
        connection thread has finished (so onWebSocketClosed has been called for every
        session). Safe to call when not running.
    */
    void stop();

    /** Queues the text on every open session; never waits for a slow page. */
    void broadcast (const juce::String& text);

    SessionStats getStats() const;

    /** The port being listened on (useful when the options asked for port 0), or -1. */
    int getBoundPort() const;

private:
    using SocketOwner = std::shared_ptr<juce::StreamingSocket>;

    void run() override;
    void acceptConnection();
    void removeClient (juce::StreamingSocket* socket);
    void handleClient (const SocketOwner& socket);
    void serveWebSocket (const SocketOwner& socket, const HttpRequest& request);
    void sendReply (int handle, const HttpResponse& reply, bool requestWasReadToItsEnd);

    const LocalHttpServerOptions options;

    juce::StreamingSocket listener;

    juce::CriticalSection clientsLock;
    std::vector<std::pair<juce::StreamingSocket*, SocketOwner>> clients;

    mutable juce::CriticalSection sessionsLock;
    std::unordered_map<SessionId, std::shared_ptr<WebSocketSession>> sessions;

    std::atomic<int> activeConnectionCount { 0 };
    std::atomic<int> reservedSessionCount { 0 };
    std::atomic<SessionId> nextSessionId { 1 };
    std::atomic<bool> stopping { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalHttpServer)
};
} // namespace corvanta::web
