/*
 * Wraps a local HTTP server on loopback that records every request, every WebSocket message and
 * every session opened and closed, each under one lock. After recording, each request goes to
 * respond and each message to reply; both start out with simple defaults. The getters return
 * copies, so a test reads a consistent snapshot while the server thread keeps appending.
 */
#include "RecordingHttpServer.h"

#include <cstdio>

namespace corvanta::test
{
namespace
{
web::LocalHttpServerOptions onLoopback (web::LocalHttpServerOptions options)
{
    // A test may ask for a port of its own, but never the one the program listens on.
    if (options.port == web::LocalHttpServerOptions().port)
        options.port = 0;

    // The address is forced after any caller setting, so the server only ever listens on loopback.
    options.bindAddress = "127.0.0.1";
    return options;
}
} // namespace

RecordingHttpServer::RecordingHttpServer (web::LocalHttpServerOptions options)
    : server (onLoopback (std::move (options)))
{
    // By default every request gets 200 with the text "ok", and every message gets an empty reply.
    respond = [] (const web::HttpRequest&) { return web::HttpResponse (200, "text/plain; charset=utf-8", "ok"); };
    reply = [] (SessionId, const juce::String&) { return juce::String(); };

    server.requestHandler = [this] (const web::HttpRequest& request)
    {
        {
            const juce::ScopedLock scoped (lock);
            requests.push_back (request);
        }

        // respond is read at each request, outside the lock, so a slow handler does not block the
        // getters.
        return respond (request);
    };

    server.onWebSocketOpened = [this] (SessionId id)
    {
        const juce::ScopedLock scoped (lock);
        openedSessions.push_back (id);
    };

    server.webSocketMessageHandler = [this] (SessionId id, const juce::String& text)
    {
        {
            const juce::ScopedLock scoped (lock);
            messages.push_back (text);
        }

        return reply (id, text);
    };

    server.onWebSocketClosed = [this] (SessionId id)
    {
        const juce::ScopedLock scoped (lock);
        closedSessions.push_back (id);
    };
}

RecordingHttpServer::~RecordingHttpServer()
{
    // Stopped here, in the destructor body, before the recorded vectors and the lock it uses are
    // destroyed.
    server.stop();
}

bool RecordingHttpServer::start()
{
    juce::String error;

    if (! server.start (error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        return false;
    }

    // With port 0 requested, this is the port the system actually picked.
    port = server.getBoundPort();
    return port > 0;
}

std::vector<web::HttpRequest> RecordingHttpServer::getRequests() const
{
    const juce::ScopedLock scoped (lock);
    return requests;
}

std::vector<juce::String> RecordingHttpServer::getMessages() const
{
    const juce::ScopedLock scoped (lock);
    return messages;
}

std::vector<RecordingHttpServer::SessionId> RecordingHttpServer::getOpenedSessions() const
{
    const juce::ScopedLock scoped (lock);
    return openedSessions;
}

std::vector<RecordingHttpServer::SessionId> RecordingHttpServer::getClosedSessions() const
{
    const juce::ScopedLock scoped (lock);
    return closedSessions;
}
} // namespace corvanta::test
