#include "LocalHttpServer.h"

#include "ConnectionIo.h"
#include "core/JsonText.h"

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
constexpr int acceptWaitMilliseconds = 250;
constexpr int acceptThreadStopMilliseconds = 2000;

const char* const portErrorText = "Could not open the local control server port.";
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

struct Authority
{
    juce::String host;
    int port = -1;
};

/** Host and port of "host", "host:port", "[v6]" or "[v6]:port"; port -1 when malformed. */
Authority parseAuthority (const juce::String& text, int defaultPort)
{
    Authority authority;
    juce::String portText;

    if (text.startsWithChar ('['))
    {
        const auto close = text.indexOfChar (']');

        if (close < 0)
            return authority;

        authority.host = text.substring (0, close + 1);
        const auto rest = text.substring (close + 1);

        if (rest.isNotEmpty() && ! rest.startsWithChar (':'))
            return authority;

        portText = rest.substring (1);
    }
    else
    {
        const auto colon = text.lastIndexOfChar (':');
        authority.host = colon < 0 ? text : text.substring (0, colon);
        portText = colon < 0 ? juce::String() : text.substring (colon + 1);
    }

    authority.host = authority.host.toLowerCase();

    if (portText.isEmpty())
        authority.port = defaultPort;
    else if (portText.length() <= 5 && portText.containsOnly ("0123456789"))
        authority.port = portText.getIntValue();

    return authority;
}
} // namespace

bool isRequestFromSameOrigin (const juce::String& headerBlock)
{
    const auto origin = findHeaderValue (headerBlock, "Origin");

    if (origin.isEmpty())
        return true;

    const auto schemeEnd = origin.indexOf ("://");

    if (schemeEnd <= 0)
        return false; // "null" and anything else that names no host

    const auto scheme = origin.substring (0, schemeEnd).toLowerCase();
    const auto originAuthority = parseAuthority (origin.substring (schemeEnd + 3).upToFirstOccurrenceOf ("/", false, false),
                                                 scheme == "https" ? 443 : 80);
    const auto hostAuthority = parseAuthority (findHeaderValue (headerBlock, "Host"), 80);

    return originAuthority.port >= 0
        && originAuthority.host.isNotEmpty()
        && originAuthority.host == hostAuthority.host
        && originAuthority.port == hostAuthority.port;
}

LocalHttpServer::LocalHttpServer (LocalHttpServerOptions serverOptions)
    : juce::Thread ("Corvanta local network server"),
      options (std::move (serverOptions))
{
}

LocalHttpServer::~LocalHttpServer()
{
    stop();
}

bool LocalHttpServer::start (juce::String& error)
{
    error.clear();

    if (isThreadRunning())
        return true;

    if (! listener.createListener (options.port, options.bindAddress)
        || ! platform::makeSocketNonBlocking (listener.getRawSocketHandle()))
    {
        listener.close();
        error = portErrorText;
        return false;
    }

    stopping = false;
    startThread();
    return true;
}

void LocalHttpServer::stop()
{
    stopping = true;

    // The accept loop never blocks for long, so it ends before the listener is closed
    // and no thread is left waiting on a closed socket. Where the system allows it,
    // shutting the listener down ends the loop's wait at once.
    signalThreadShouldExit();

    if (listener.isConnected())
        platform::shutDownSocket (listener.getRawSocketHandle(), false);

    stopThread (acceptThreadStopMilliseconds);
    listener.close();

    {
        // Only shut down: each connection thread lets go of its socket itself.
        const juce::ScopedLock lock (clientsLock);

        for (auto& client : clients)
            platform::shutDownSocket (client.first->getRawSocketHandle(), false);
    }

    while (activeConnectionCount.load() > 0)
        juce::Thread::sleep (5);
}

int LocalHttpServer::getBoundPort() const
{
    return listener.isConnected() ? listener.getBoundPort() : -1;
}

SessionStats LocalHttpServer::getStats() const
{
    const juce::ScopedLock lock (sessionsLock);
    return { (int) sessions.size() };
}

void LocalHttpServer::broadcast (const juce::String& text)
{
    std::vector<std::shared_ptr<WebSocketSession>> receivers;

    {
        const juce::ScopedLock lock (sessionsLock);
        receivers.reserve (sessions.size());

        for (auto& entry : sessions)
            receivers.push_back (entry.second);
    }

    for (auto& session : receivers)
        session->sendText (text);
}

void LocalHttpServer::removeClient (juce::StreamingSocket* socket)
{
    const juce::ScopedLock lock (clientsLock);
    clients.erase (std::remove_if (clients.begin(), clients.end(), [socket] (const auto& client) { return client.first == socket; }),
                   clients.end());
}

void LocalHttpServer::run()
{
    while (! threadShouldExit())
    {
        const auto readiness = platform::waitForSocket (listener.getRawSocketHandle(), true, acceptWaitMilliseconds);

        if (readiness == platform::SocketReadiness::ready)
            acceptConnection();
        else if (readiness == platform::SocketReadiness::failed)
            wait (acceptWaitMilliseconds);
    }
}

void LocalHttpServer::acceptConnection()
{
    std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());

    if (accepted == nullptr)
        return;

    // Over the cap the connection is closed unanswered: every thread it would take is
    // a thread that a flood of connections could exhaust.
    if (activeConnectionCount.load() >= options.maximumConnections)
        return;

    platform::configureConnectionSocket (accepted->getRawSocketHandle(), options.keepAlive);

    SocketOwner socket (std::move (accepted));

    {
        const juce::ScopedLock lock (clientsLock);
        clients.emplace_back (socket.get(), socket);
    }

    ++activeConnectionCount;

    // A plain detached thread: the framework's self-deleting launch can free its own
    // lock while the launching thread still holds it when a connection ends at once.
    bool launched = false;

    try
    {
        std::thread ([this, socket]() mutable
                     {
                         handleClient (socket);
                         removeClient (socket.get());
                         socket.reset();
                         --activeConnectionCount;
                     })
            .detach();

        launched = true;
    }
    catch (const std::system_error&)
    {
    }

    if (! launched)
    {
        removeClient (socket.get());
        --activeConnectionCount;
    }
}

void LocalHttpServer::handleClient (const SocketOwner& socket)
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

            const auto text = juce::String::createStringFromData (bytes, (int) held.getDataSize());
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
    const auto parsed = parseHttpRequest (juce::String::createStringFromData (held.getData(), (int) held.getDataSize()), request);
    const auto isUpgrade = parsed && request.path == "/ws" && request.headers.containsIgnoreCase ("Sec-WebSocket-Key:");

    if (parsed && (isUpgrade || request.method == "POST") && ! isRequestFromSameOrigin (request.headers))
    {
        sendReply (handle, makeErrorReply (403, foreignOriginText), readToItsEnd);
        return;
    }

    if (isUpgrade)
    {
        if (++reservedSessionCount > options.maximumSessions)
        {
            --reservedSessionCount;
            sendReply (handle, makeErrorReply (503, tooManySessionsText), readToItsEnd);
            return;
        }

        serveWebSocket (socket, request);
        --reservedSessionCount;
        return;
    }

    const auto reply = (parsed && requestHandler != nullptr) ? requestHandler (request)
                                                              : HttpResponse (400, "text/plain; charset=utf-8", "Invalid request.");
    sendReply (handle, reply, readToItsEnd);
}

void LocalHttpServer::sendReply (int handle, const HttpResponse& reply, bool requestWasReadToItsEnd)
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

void LocalHttpServer::serveWebSocket (const SocketOwner& socket, const HttpRequest& request)
{
    const auto handshake = makeWebSocketHandshakeResponse (request);

    if (! ConnectionIo::sendAll (socket->getRawSocketHandle(), handshake.toRawUTF8(), handshake.getNumBytesAsUTF8(),
                                 ConnectionIo::deadlineAfter (options.replyTimeoutMilliseconds)))
        return;

    const auto id = nextSessionId++;
    auto session = std::make_shared<WebSocketSession> (socket, options.frameTimeoutMilliseconds);

    {
        const juce::ScopedLock lock (sessionsLock);
        sessions.emplace (id, session);
    }

    if (onWebSocketOpened != nullptr)
        onWebSocketOpened (id);

    session->startThread();

    juce::String text;

    while (session->readMessage (text))
    {
        if (text.isEmpty())
            continue;

        const auto reply = webSocketMessageHandler != nullptr ? webSocketMessageHandler (id, text) : juce::String();

        if (reply.isNotEmpty() && ! session->sendText (reply))
            break;
    }

    session->stop();

    {
        const juce::ScopedLock lock (sessionsLock);
        sessions.erase (id);
    }

    if (onWebSocketClosed != nullptr)
        onWebSocketClosed (id);
}
} // namespace corvanta::web
