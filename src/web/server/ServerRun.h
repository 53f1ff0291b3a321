#pragma once

#include "ConnectionIo.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "LocalHttpServerOptions.h"
#include "WebSocketSession.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanta::web
{
/** Everything one start of the HTTP server shares with the threads that serve its
    connections. A connection thread holds the run it belongs to, never the server, so a
    thread that outlives a stop, or the server itself, touches nothing that has gone.

    The owner's callbacks are copied in when the run begins and are called only through a
    gate: once the run has stopped they are never called again, and stop returns only after
    every call in progress has returned.
*/
class ServerRun : public std::enable_shared_from_this<ServerRun>
{
public:
    using SessionId = juce::uint64;
    using SocketOwner = std::shared_ptr<juce::StreamingSocket>;

    struct Callbacks
    {
        std::function<HttpResponse (const HttpRequest&)> requestHandler;
        std::function<void (SessionId)> onWebSocketOpened;
        std::function<juce::String (SessionId, const juce::String&)> webSocketMessageHandler;
        std::function<void (SessionId)> onWebSocketClosed;
        std::function<void (SessionId, const juce::String&)> onWebSocketOpenedFrom;
        std::function<std::vector<SessionId>()> findWatchedSessions;
        std::function<juce::String (SessionId)> makeFirstWebSocketText;
    };

    /** sessionIds is shared by every run of one server, so that ids are never reused. */
    ServerRun (const LocalHttpServerOptions& options, Callbacks callbacks, std::shared_ptr<std::atomic<SessionId>> sessionIds);

    /** Takes an accepted connection: serves it on a thread of its own, or refuses it at once
        when its device or the whole server is at its limit. Called on the accept thread.
    */
    void serve (std::unique_ptr<juce::StreamingSocket> accepted);

    /** Sends the text to every open session, in the order the sessions opened (the page that
        connected first is written first); the frame is encoded once and the same bytes go to
        every page. Never waits for a slow page. */
    void broadcast (const juce::String& text);

    /** Sends each open session the text makeText gives for it, in the order the sessions opened;
        an empty text sends nothing. Never waits for a slow page. */
    void sendToEach (const std::function<juce::String (SessionId)>& makeText);

    int getSessionCount() const;

    /** Pings the watched sessions (Callbacks::findWatchedSessions) whose pages have sent nothing
        for a second, and ends those that have sent nothing for the options' pingAnswerMilliseconds.
        Called by the accept thread on each turn of its loop, which is at least four times a
        second; does its work at most that often, and only while sessions are open.
    */
    void watchSessions();

    /** Shuts every connection down and waits a bounded time for the connection threads to
        end; then closes the gate (waiting for callbacks in progress) and reports every
        session that is still registered as closed. Threads still running after that end
        on their own, without calling back.
    */
    void stop();

private:
    using OpenSession = std::pair<SessionId, std::shared_ptr<WebSocketSession>>;
    using SessionList = std::vector<OpenSession>;

    struct AddressUse
    {
        int connections = 0;
        int sessions = 0;                                              // places taken, handshakes included
        std::vector<std::shared_ptr<WebSocketSession>> openSessions;   // oldest first
    };

    enum class Admission
    {
        admitted,
        deviceAtItsLimit,
        serverFull
    };

    Admission admitConnection (const std::string& address, const SocketOwner& socket);
    void releaseConnection (const std::string& address, const juce::StreamingSocket* socket);
    Admission reserveSessionWhileLocked (const std::string& address);
    bool reserveSession (const std::string& address);
    bool endSessionsThatDoNotAnswer (const std::string& address);
    void releaseSession (const std::string& address);
    void listSession (const std::string& address, const std::shared_ptr<WebSocketSession>& session);
    void unlistSession (const std::string& address, const WebSocketSession* session);

    void handleClient (const SocketOwner& socket, const std::string& address);
    void serveWebSocket (const SocketOwner& socket, const HttpRequest& request, const std::string& address);
    void runSession (SessionId id, const std::shared_ptr<WebSocketSession>& session, const std::string& address);
    void sendReply (int handle, const HttpResponse& reply, bool requestWasReadToItsEnd) const;
    bool isRequestAllowed (const HttpRequest& request, bool isUpgrade) const;
    SessionList findOpenSessions (const std::vector<SessionId>& ids) const;
    static SessionList::const_iterator findSession (const SessionList& list, SessionId id);
    std::shared_ptr<const SessionList> getSessions() const;
    void addSession (SessionId id, const std::shared_ptr<WebSocketSession>& session);
    bool removeSession (SessionId id);

    /** Runs the call unless the gate is closed; false when it did not run. */
    template <typename Call>
    bool throughGate (Call&& call)
    {
        auto& count = gateCountOfThisThread();

        if (! enterGate (count))
            return false;

        call();
        leaveGate (count);
        return true;
    }

    struct alignas (64) GateCount
    {
        std::atomic<int> calls { 0 };
    };

    GateCount& gateCountOfThisThread();
    bool enterGate (GateCount& count);
    void leaveGate (GateCount& count);

    const LocalHttpServerOptions options;
    const Callbacks callbacks;
    const std::shared_ptr<std::atomic<SessionId>> sessionIds;
    const juce::StringArray ownNames;

    std::atomic<bool> stopping { false };

    // Guards the connections being served and the counts and sessions per device; held only to
    // count, list or shut sockets down, never while reading, writing or calling back.
    // connectionEnded is notified whenever a connection or a session lets its place go.
    std::mutex connectionsLock;
    std::condition_variable connectionEnded;
    std::vector<SocketOwner> connections;
    std::unordered_map<std::string, AddressUse> useByAddress;
    int sessionReservations = 0;

    // Guards the list of open sessions; never held together with a session's own locks. The
    // list is in the order the sessions opened and is never changed once published: a session
    // that opens or ends publishes a new one, so a push takes the whole list with one copy of
    // one pointer, however many pages are open, and walks it without the lock.
    mutable std::mutex sessionsLock;
    std::shared_ptr<const SessionList> sessions = std::make_shared<const SessionList>();

    // Every message of every page passes the gate: a flag, and the calls in progress counted by
    // each thread in a count on a cache line of its own (as far as the counts go round), so
    // the connection threads share no lock there and write nothing in common. The lock and
    // condition are only for stop() to wait on.
    std::atomic<bool> gateOpen { true };
    std::array<GateCount, 64> callsInProgress;
    std::mutex gateLock;
    std::condition_variable gateIdle;

    /** What the watch knows of one page: its count of frames when last looked at, when that
        count last moved, and when the page was last heard from or pinged, whichever came later. */
    struct Watch
    {
        juce::uint64 framesReceived = 0;
        ConnectionIo::Clock::time_point lastHeard;
        ConnectionIo::Clock::time_point lastAsked;
    };

    // On the accept thread only (watchSessions): no lock.
    ConnectionIo::Clock::time_point nextWatch;
    std::unordered_map<SessionId, Watch> watches;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerRun)
};
} // namespace corvanta::web
