#pragma once

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LocalHttpServerOptions.h"
#include "ServerRun.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvanta::web
{
/** How many WebSocket sessions are open. */
struct SessionStats
{
    int sessionCount = 0;
};

/** The program's TCP server: one plain HTTP request per connection, or a WebSocket
    session on "/ws". It knows nothing of what the requests mean: its owner sets the
    callbacks once, before start, and pushes texts to every open session with broadcast.

    Handlers run on the connection threads, many at a time, and must be thread-safe.
    The callbacks are never called while the server holds a lock, and never after stop
    has returned.
*/
class LocalHttpServer : private juce::Thread
{
public:
    using SessionId = ServerRun::SessionId;

    explicit LocalHttpServer (LocalHttpServerOptions options = {});
    ~LocalHttpServer() override;

    /** Answers every plain request. */
    std::function<HttpResponse (const HttpRequest&)> requestHandler;

    /** The text a new session is sent first, before any push can reach it (called on its
        connection thread, before onWebSocketOpened); empty for none. */
    std::function<juce::String (SessionId)> makeFirstWebSocketText;

    /** A session was registered (called on its connection thread, before any message). */
    std::function<void (SessionId)> onWebSocketOpened;

    /** As onWebSocketOpened, with the address of the device the session comes from (dotted
        IPv4 text); called right after it. */
    std::function<void (SessionId, const juce::String&)> onWebSocketOpenedFrom;

    /** One received text message; a non-empty result is sent back to that session only. */
    std::function<juce::String (SessionId, const juce::String&)> webSocketMessageHandler;

    /** A session has left the session map (called on its connection thread, or in stop). */
    std::function<void (SessionId)> onWebSocketClosed;

    /** The sessions whose end must not wait for the connection to time out, asked on the accept
        thread four times a second while sessions are open. Each is pinged once its page has sent
        nothing for a second, and ended once it has sent nothing for the options'
        pingAnswerMilliseconds; a page that is there answers the pings by itself. Every other
        session lasts as long as its connection; an identifier of no open session is passed over.
    */
    std::function<std::vector<SessionId>()> findWatchedSessions;

    /** Opens the listening port and starts accepting; true at once when already running. */
    bool start (juce::String& error);

    /** Stops accepting and ends every connection and session. It waits for the connection
        threads a bounded time (the options' stopWaitMilliseconds), and for callbacks already
        running until they return; onWebSocketClosed has been called for every session when
        it returns. Safe to call when not running.
    */
    void stop();

    /** Sends the text to every open session in the order the sessions opened, as one frame
        encoded once, written by the calling thread where the page's socket takes it at once and
        queued for that page otherwise; never waits for a slow page. Any thread. */
    void broadcast (const juce::String& text);

    /** Sends every open session a text of its own, made for it by makeText on the calling
        thread, in the order the sessions opened; an empty text sends nothing. Never waits for a
        slow page. Any thread. */
    void sendToEach (const std::function<juce::String (SessionId)>& makeText);

    SessionStats getStats() const;

    /** The port being listened on (useful when the options asked for port 0), or -1. */
    int getBoundPort() const;

private:
    void run() override;
    std::shared_ptr<ServerRun> getCurrentRun() const;

    const LocalHttpServerOptions options;

    juce::StreamingSocket listener;

    mutable std::mutex runLock; // guards currentRun only
    std::shared_ptr<ServerRun> currentRun;

    const std::shared_ptr<std::atomic<SessionId>> nextSessionId = std::make_shared<std::atomic<SessionId>> (1);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocalHttpServer)
};
} // namespace corvanta::web
