#include "ServerRun.h"

#include "ConnectionIo.h"
#include "RequestOrigin.h"
#include "core/JsonText.h"
#include "core/Utf8Text.h"
#include "platform/SocketIo.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace corvanta::web
{
namespace
{
constexpr size_t heldBytesBeforeCut = 16383;
constexpr int readChunkBytes = 2048;
constexpr int quietMilliseconds = 1000;
constexpr int answerCheckMilliseconds = 20;
constexpr int endedSessionReleaseMilliseconds = 2000;
constexpr int watchIntervalMilliseconds = 250;
constexpr int pingAfterQuietMilliseconds = 1000;

const char* const foreignOriginText = "Requests from other web sites are not accepted.";
const char* const tooManySessionsText = "Too many pages are connected. Close a page and try again.";

HttpResponse makeErrorReply (int statusCode, const juce::String& message)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", false);
    object->setProperty ("error", message);
    return { statusCode, "application/json", core::JsonText::toMultiLineText (juce::var (object)) };
}

/** Offset of the first "\r\n\r\n" in the bytes, or -1. */
juce::int64 findHeaderEnd (const char* bytes, size_t size, size_t searchFrom)
{
    for (size_t i = searchFrom; i + 4 <= size; ++i)
        if (bytes[i] == '\r' && std::memcmp (bytes + i, "\r\n\r\n", 4) == 0)
            return (juce::int64) i;

    return -1;
}

/** An upgrade as RFC 6455 asks for it: GET of exactly "/ws" with a key and "Upgrade: websocket". */
bool isWebSocketUpgrade (const HttpRequest& request)
{
    if (request.method != "GET" || request.path != "/ws" || ! request.headers.containsIgnoreCase ("Sec-WebSocket-Key:"))
        return false;

    for (auto protocol : juce::StringArray::fromTokens (findHeaderValue (request.headers, "Upgrade"), ",", ""))
        if (protocol.trim().equalsIgnoreCase ("websocket"))
            return true;

    return false;
}

/** Answers a refused connection without a thread: one write that never waits, then close. */
void refuseAtOnce (juce::StreamingSocket& socket)
{
    // Written once: a device that floods the server is refused on the accept thread, again and again.
    static const auto bytes = makeErrorReply (503, tooManySessionsText).serialise();
    const auto handle = socket.getRawSocketHandle();
    platform::sendAvailable (handle, bytes.getData(), (int) bytes.getSize());
    platform::shutDownSocket (handle, true);
}
} // namespace

ServerRun::ServerRun (const LocalHttpServerOptions& serverOptions, Callbacks ownerCallbacks,
                      std::shared_ptr<std::atomic<SessionId>> ids)
    : options (serverOptions),
      callbacks (std::move (ownerCallbacks)),
      sessionIds (std::move (ids)),
      ownNames (namesOfThisComputer (serverOptions.announcedHostName))
{
}

//==============================================================================
ServerRun::Admission ServerRun::admitConnection (const std::string& address, const SocketOwner& socket)
{
    const std::lock_guard<std::mutex> lock (connectionsLock);

    if (stopping)
        return Admission::serverFull;

    const auto use = useByAddress.find (address);

    if (use != useByAddress.end() && use->second.connections >= options.maximumConnectionsPerAddress)
        return Admission::deviceAtItsLimit;

    // Over the cap the connection is closed unanswered: every thread it would take is a
    // thread that a flood of connections could exhaust.
    if ((int) connections.size() >= options.maximumConnections)
        return Admission::serverFull;

    ++useByAddress[address].connections;
    connections.push_back (socket);
    return Admission::admitted;
}

void ServerRun::releaseConnection (const std::string& address, const juce::StreamingSocket* socket)
{
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        connections.erase (std::remove_if (connections.begin(), connections.end(),
                                           [socket] (const SocketOwner& owner) { return owner.get() == socket; }),
                           connections.end());

        const auto use = useByAddress.find (address);

        if (use != useByAddress.end() && --use->second.connections <= 0 && use->second.sessions <= 0)
            useByAddress.erase (use);
    }

    connectionEnded.notify_all();
}

ServerRun::Admission ServerRun::reserveSessionWhileLocked (const std::string& address)
{
    auto& use = useByAddress[address];

    if (use.sessions >= options.maximumSessionsPerAddress)
        return Admission::deviceAtItsLimit;

    if (sessionReservations >= options.maximumSessions)
        return Admission::serverFull;

    ++use.sessions;
    ++sessionReservations;
    return Admission::admitted;
}

bool ServerRun::reserveSession (const std::string& address)
{
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);

        if (reserveSessionWhileLocked (address) == Admission::admitted)
            return true;
    }

    // A phone whose network dropped leaves its sessions open without a word until TCP gives
    // up, hours later; when it comes back they must not keep it out.
    if (! endSessionsThatDoNotAnswer (address))
        return false;

    // The ended sessions' connection threads let their places go in a moment.
    std::unique_lock<std::mutex> lock (connectionsLock);
    bool reserved = false;

    connectionEnded.wait_for (lock, std::chrono::milliseconds (endedSessionReleaseMilliseconds), [&]
                              {
                                  reserved = reserveSessionWhileLocked (address) == Admission::admitted;
                                  return reserved || stopping;
                              });
    return reserved;
}

bool ServerRun::endSessionsThatDoNotAnswer (const std::string& address)
{
    struct Asked
    {
        std::shared_ptr<WebSocketSession> session;
        juce::uint64 framesBefore = 0;

        // Any frame read since the ping was sent shows that the page is there.
        bool answered() const { return session->getFramesReceived() > framesBefore || session->hasFailed(); }
    };

    std::vector<Asked> asked;

    {
        const std::lock_guard<std::mutex> lock (connectionsLock);

        if (const auto use = useByAddress.find (address); use != useByAddress.end())
            for (auto& session : use->second.openSessions)
                asked.push_back ({ session, session->getFramesReceived() });
    }

    if (asked.empty())
        return false;

    for (auto& question : asked)
        question.session->sendPing();

    const auto allAnswered = [&asked]
    {
        return std::all_of (asked.begin(), asked.end(), [] (const Asked& question) { return question.answered(); });
    };

    // The answers are read on the sessions' own threads; looking at their counts in short
    // steps keeps the read loop of every page free of any work for this rare wait.
    const auto deadline = ConnectionIo::deadlineAfter (options.pingAnswerMilliseconds);

    {
        std::unique_lock<std::mutex> lock (connectionsLock);

        while (! stopping && ! allAnswered() && ConnectionIo::Clock::now() < deadline)
            connectionEnded.wait_for (lock, std::chrono::milliseconds (answerCheckMilliseconds));

        if (stopping)
            return false;
    }

    bool anyEnded = false;

    for (auto& question : asked)
    {
        // A session that failed on its own is ending already and frees its place as well.
        anyEnded = anyEnded || question.session->hasFailed();

        if (! question.answered())
        {
            question.session->end();
            anyEnded = true;
        }
    }

    return anyEnded;
}

void ServerRun::releaseSession (const std::string& address)
{
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        --sessionReservations;

        if (const auto use = useByAddress.find (address); use != useByAddress.end())
            --use->second.sessions;
    }

    connectionEnded.notify_all();
}

void ServerRun::listSession (const std::string& address, const std::shared_ptr<WebSocketSession>& session)
{
    const std::lock_guard<std::mutex> lock (connectionsLock);
    useByAddress[address].openSessions.push_back (session);
}

void ServerRun::unlistSession (const std::string& address, const WebSocketSession* session)
{
    const std::lock_guard<std::mutex> lock (connectionsLock);

    if (const auto use = useByAddress.find (address); use != useByAddress.end())
    {
        auto& open = use->second.openSessions;
        open.erase (std::remove_if (open.begin(), open.end(),
                                    [session] (const std::shared_ptr<WebSocketSession>& listed) { return listed.get() == session; }),
                    open.end());
    }
}

//==============================================================================
void ServerRun::serve (std::unique_ptr<juce::StreamingSocket> accepted)
{
    const auto address = accepted->getHostName().toStdString();
    platform::configureConnectionSocket (accepted->getRawSocketHandle(), options.keepAlive);

    SocketOwner socket (std::move (accepted));

    switch (admitConnection (address, socket))
    {
        case Admission::admitted:
            break;

        case Admission::deviceAtItsLimit:
            refuseAtOnce (*socket);
            return;

        case Admission::serverFull:
            return;
    }

    try
    {
        std::thread ([run = shared_from_this(), socket, address]() mutable
                     {
                         run->handleClient (socket, address);
                         run->releaseConnection (address, socket.get());
                     })
            .detach();
    }
    catch (const std::system_error&)
    {
        releaseConnection (address, socket.get());
    }
}

ServerRun::GateCount& ServerRun::gateCountOfThisThread()
{
    static std::atomic<size_t> threadsSeen { 0 };
    thread_local const auto threadNumber = threadsSeen++;
    return callsInProgress[threadNumber % callsInProgress.size()];
}

bool ServerRun::enterGate (GateCount& count)
{
    // Counted before the flag is read, and stop() clears the flag before it reads the counts:
    // either this call sees the gate closed, or stop() sees it in progress.
    count.calls.fetch_add (1);

    if (gateOpen.load())
        return true;

    leaveGate (count);
    return false;
}

void ServerRun::leaveGate (GateCount& count)
{
    if (count.calls.fetch_sub (1) != 1 || gateOpen.load())
        return;

    // Taken so that the notification cannot fall between stop()'s look at the counts and its wait.
    {
        const std::lock_guard<std::mutex> lock (gateLock);
    }

    gateIdle.notify_all();
}

void ServerRun::stop()
{
    stopping = true;

    {
        // Only shut down: each connection thread lets go of its socket itself.
        std::unique_lock<std::mutex> lock (connectionsLock);

        for (auto& socket : connections)
            platform::shutDownSocket (socket->getRawSocketHandle(), false);

        // Wakes a connection that waits for a device's sessions to answer or let go.
        connectionEnded.notify_all();

        connectionEnded.wait_for (lock, std::chrono::milliseconds (options.stopWaitMilliseconds),
                                  [this] { return connections.empty(); });
    }

    {
        gateOpen = false;
        std::unique_lock<std::mutex> lock (gateLock);
        gateIdle.wait (lock, [this]
                       {
                           return std::all_of (callsInProgress.begin(), callsInProgress.end(),
                                               [] (const GateCount& count) { return count.calls.load() == 0; });
                       });
    }

    // Whoever takes a session out of the list reports it closed: from here on, only this.
    std::shared_ptr<const SessionList> left = std::make_shared<const SessionList>();

    {
        const std::lock_guard<std::mutex> lock (sessionsLock);
        left.swap (sessions);
    }

    for (auto& [id, session] : *left)
    {
        session->stop();

        if (callbacks.onWebSocketClosed != nullptr)
            callbacks.onWebSocketClosed (id);
    }
}

void ServerRun::broadcast (const juce::String& text)
{
    const auto receivers = getSessions();

    if (receivers->empty())
        return;

    // A text too long for any page is skipped by all of them alike.
    const auto frame = WebSocketSession::encodeTextFrame (text);

    if (frame == nullptr)
        return;

    for (auto& entry : *receivers)
        entry.second->sendEncodedFrame (frame);
}

void ServerRun::sendToEach (const std::function<juce::String (SessionId)>& makeText)
{
    const auto receivers = getSessions();

    for (auto& [id, session] : *receivers)
        if (const auto text = makeText (id); text.isNotEmpty())
            session->sendText (text);
}

ServerRun::SessionList::const_iterator ServerRun::findSession (const SessionList& list, SessionId id)
{
    return std::find_if (list.begin(), list.end(), [id] (const OpenSession& open) { return open.first == id; });
}

std::shared_ptr<const ServerRun::SessionList> ServerRun::getSessions() const
{
    const std::lock_guard<std::mutex> lock (sessionsLock);
    return sessions;
}

void ServerRun::addSession (SessionId id, const std::shared_ptr<WebSocketSession>& session)
{
    const std::lock_guard<std::mutex> lock (sessionsLock);
    auto grown = std::make_shared<SessionList> (*sessions);
    grown->emplace_back (id, session);
    sessions = std::move (grown);
}

bool ServerRun::removeSession (SessionId id)
{
    const std::lock_guard<std::mutex> lock (sessionsLock);
    const auto found = findSession (*sessions, id);

    if (found == sessions->end())
        return false;

    auto shrunk = std::make_shared<SessionList> (sessions->begin(), found);
    shrunk->insert (shrunk->end(), std::next (found), sessions->end());
    sessions = std::move (shrunk);
    return true;
}

int ServerRun::getSessionCount() const
{
    return (int) getSessions()->size();
}

void ServerRun::watchSessions()
{
    const auto now = ConnectionIo::Clock::now();

    if (now < nextWatch || stopping || callbacks.findWatchedSessions == nullptr)
        return;

    nextWatch = now + std::chrono::milliseconds (watchIntervalMilliseconds);

    if (getSessionCount() == 0)
    {
        watches.clear();
        return;
    }

    std::vector<SessionId> ids;

    if (! throughGate ([&] { ids = callbacks.findWatchedSessions(); }))
        return;

    const auto pingAfterQuiet = std::chrono::milliseconds (pingAfterQuietMilliseconds);
    const auto answerWindow = std::chrono::milliseconds (options.pingAnswerMilliseconds);
    std::unordered_map<SessionId, Watch> stillWatched;

    for (const auto& [id, session] : findOpenSessions (ids))
    {
        if (session->hasFailed())
            continue;

        // A session not watched before gets the whole window: what made it hold something, its
        // own command or a datagram of its group, came a moment ago.
        const auto frames = session->getFramesReceived();
        auto watch = Watch { frames, now, now };

        if (const auto previous = watches.find (id); previous != watches.end() && previous->second.framesReceived == frames)
            watch = previous->second;

        // Its connection thread finds the socket shut down and reports the session closed, which
        // ends what it holds.
        if (now - watch.lastHeard >= answerWindow)
        {
            session->end();
            continue;
        }

        if (now - watch.lastAsked >= pingAfterQuiet)
        {
            session->sendPing();
            watch.lastAsked = now;
        }

        stillWatched.emplace (id, watch);
    }

    watches.swap (stillWatched);
}

ServerRun::SessionList ServerRun::findOpenSessions (const std::vector<SessionId>& ids) const
{
    SessionList found;
    found.reserve (ids.size());

    const auto open = getSessions();

    for (const auto id : ids)
        if (const auto session = findSession (*open, id); session != open->end())
            found.push_back (*session);

    return found;
}

//==============================================================================
bool ServerRun::isRequestAllowed (const HttpRequest& request, bool isUpgrade) const
{
    if (! isUpgrade && request.method != "POST")
        return true;

    const auto nullOriginAccepted = request.method == "POST" && options.nullOriginPostPaths.contains (request.path);
    return isRequestFromSameOrigin (request.headers, nullOriginAccepted) && isHostOfThisComputer (request.headers, ownNames);
}

void ServerRun::handleClient (const SocketOwner& socket, const std::string& address)
{
    const auto handle = socket->getRawSocketHandle();
    const auto requestDeadline = ConnectionIo::deadlineAfter (options.requestTimeoutMilliseconds);

    juce::MemoryOutputStream held;
    juce::int64 expectedLength = -1;
    bool readToItsEnd = false;
    char chunk[readChunkBytes];

    for (;;)
    {
        if (stopping || held.getDataSize() > heldBytesBeforeCut)
            break;

        const auto step = ConnectionIo::waitStep (requestDeadline, quietMilliseconds);

        if (step == 0 || platform::waitForSocket (handle, true, step) != platform::SocketReadiness::ready)
            break;

        const auto received = platform::receiveAvailable (handle, chunk, readChunkBytes);

        if (received.status == platform::SocketTransfer::wouldBlock)
            continue;

        if (received.status != platform::SocketTransfer::transferred)
            break;

        const auto previousSize = held.getDataSize();
        held.write (chunk, (size_t) received.bytes);

        if (expectedLength < 0)
        {
            const auto* bytes = static_cast<const char*> (held.getData());
            const auto headerEnd = findHeaderEnd (bytes, held.getDataSize(), previousSize >= 3 ? previousSize - 3 : 0);

            if (headerEnd < 0)
                continue;

            const auto text = core::decodeUtf8WithReplacement (bytes, held.getDataSize());
            expectedLength = headerEnd + 4 + (juce::int64) parseContentLength (text);
        }

        if (expectedLength >= 0 && (juce::int64) held.getDataSize() >= expectedLength)
        {
            readToItsEnd = (juce::int64) held.getDataSize() == expectedLength;
            break;
        }
    }

    if (stopping)
        return;

    HttpRequest request;
    // The checked decoder: the framework's guess at unknown bytes reads past a request that
    // is only a byte order mark, and would take UTF-16 for one that begins like it.
    const auto parsed = parseHttpRequest (core::decodeUtf8WithReplacement (held.getData(), held.getDataSize()), request);
    const auto isUpgrade = parsed && isWebSocketUpgrade (request);

    if (parsed && ! isRequestAllowed (request, isUpgrade))
    {
        sendReply (handle, makeErrorReply (403, foreignOriginText), readToItsEnd);
        return;
    }

    if (isUpgrade)
    {
        if (! reserveSession (address))
        {
            sendReply (handle, makeErrorReply (503, tooManySessionsText), readToItsEnd);
            return;
        }

        serveWebSocket (socket, request, address);
        releaseSession (address);
        return;
    }

    if (! parsed || callbacks.requestHandler == nullptr)
    {
        sendReply (handle, HttpResponse (400, "text/plain; charset=utf-8", "Invalid request."), readToItsEnd);
        return;
    }

    HttpResponse reply (500, "text/plain; charset=utf-8", {});

    if (throughGate ([&] { reply = callbacks.requestHandler (request); }))
        sendReply (handle, reply, readToItsEnd);
}

void ServerRun::sendReply (int handle, const HttpResponse& reply, bool requestWasReadToItsEnd) const
{
    const auto bytes = reply.serialise();

    if (! ConnectionIo::sendAll (handle, bytes.getData(), bytes.getSize(), ConnectionIo::deadlineAfter (options.replyTimeoutMilliseconds)))
        return;

    if (requestWasReadToItsEnd)
        return;

    // Closing with unread input makes the system answer with a reset, which can destroy
    // the reply before the client has read it. Ending only the sending side lets the
    // client see the whole reply; what it still sends is read and dropped for a moment.
    platform::shutDownSocket (handle, true);

    const auto drainDeadline = ConnectionIo::deadlineAfter (options.drainMilliseconds);
    char scratch[readChunkBytes];

    for (;;)
    {
        const auto step = ConnectionIo::waitStep (drainDeadline, quietMilliseconds);

        if (step == 0 || stopping || platform::waitForSocket (handle, true, step) != platform::SocketReadiness::ready)
            return;

        const auto received = platform::receiveAvailable (handle, scratch, readChunkBytes);

        if (received.status == platform::SocketTransfer::closed || received.status == platform::SocketTransfer::failed)
            return;
    }
}

void ServerRun::serveWebSocket (const SocketOwner& socket, const HttpRequest& request, const std::string& address)
{
    const auto handshake = makeWebSocketHandshakeResponse (request);

    if (! ConnectionIo::sendAll (socket->getRawSocketHandle(), handshake.toRawUTF8(), handshake.getNumBytesAsUTF8(),
                                 ConnectionIo::deadlineAfter (options.replyTimeoutMilliseconds)))
        return;

    const auto id = (*sessionIds)++;
    const auto session = std::make_shared<WebSocketSession> (socket, options.frameTimeoutMilliseconds,
                                                             options.frameWriteTimeoutMilliseconds);

    listSession (address, session);
    runSession (id, session, address);
    unlistSession (address, session.get());
}

void ServerRun::runSession (SessionId id, const std::shared_ptr<WebSocketSession>& session, const std::string& address)
{
    const auto registered = throughGate ([&]
                                         {
                                             // Sent before the session is listed: no push can come before it.
                                             if (callbacks.makeFirstWebSocketText != nullptr)
                                                 if (const auto first = callbacks.makeFirstWebSocketText (id); first.isNotEmpty())
                                                     session->sendText (first);

                                             addSession (id, session);

                                             if (callbacks.onWebSocketOpened != nullptr)
                                                 callbacks.onWebSocketOpened (id);

                                             if (callbacks.onWebSocketOpenedFrom != nullptr)
                                                 callbacks.onWebSocketOpenedFrom (id, juce::String (address));
                                         });

    if (! registered)
        return;

    session->startThread();

    juce::String text;

    while (session->readMessage (text))
    {
        if (text.isEmpty())
            continue;

        juce::String reply;

        if (! throughGate ([&]
                           {
                               if (callbacks.webSocketMessageHandler != nullptr)
                                   reply = callbacks.webSocketMessageHandler (id, text);
                           }))
            break;

        if (reply.isNotEmpty() && ! session->sendText (reply))
            break;
    }

    session->stop();

    // With the gate closed, the session stays in the list and stop reports it.
    throughGate ([&]
                 {
                     if (removeSession (id) && callbacks.onWebSocketClosed != nullptr)
                         callbacks.onWebSocketClosed (id);
                 });
}
} // namespace corvanta::web
