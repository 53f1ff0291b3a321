/*
 * Runs the server's accept thread over a listening socket and hands each accepted connection to
 * the current ServerRun, which holds the callbacks and serves connections and sessions. start
 * opens the listener in non-blocking mode, creates the run and only then starts the thread; stop
 * ends the thread, closes the listener, then stops the run. Every public push or query copies the
 * shared run pointer under runLock and uses it outside the lock, so a concurrent stop cannot
 * destroy the run during the call.
 */
#include "LocalHttpServer.h"

#include "platform/SocketIo.h"

namespace corvanta::web
{
namespace
{
constexpr int acceptWaitMilliseconds = 250;
constexpr int acceptThreadStopMilliseconds = 2000;

const char* const portErrorText = "Could not open the local control server port.";
} // namespace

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

    // On any failure the listener is closed again so a later start can open it afresh, and error
    // holds portErrorText.
    if (! listener.createListener (options.port, options.bindAddress)
        || ! platform::makeSocketNonBlocking (listener.getRawSocketHandle()))
    {
        listener.close();
        error = portErrorText;
        return false;
    }

    // The same nextSessionId counter object is handed to every run this server creates.
    auto run = std::make_shared<ServerRun> (options,
                                            ServerRun::Callbacks { requestHandler, onWebSocketOpened,
                                                                   webSocketMessageHandler, onWebSocketClosed,
                                                                   onWebSocketOpenedFrom, findWatchedSessions,
                                                                   makeFirstWebSocketText },
                                            nextSessionId);

    {
        const std::lock_guard<std::mutex> lock (runLock);
        currentRun = std::move (run);
    }

    // The thread starts only after currentRun is stored: run reads it once on entry, and with a
    // null run it would accept connections without serving them.
    startThread();
    return true;
}

void LocalHttpServer::stop()
{
    // The accept loop never blocks for long, so it ends before the listener is closed
    // and no thread is left waiting on a closed socket. Where the system allows it,
    // shutting the listener down ends the loop's wait at once.
    signalThreadShouldExit();

    if (listener.isConnected())
        platform::shutDownSocket (listener.getRawSocketHandle(), false);

    stopThread (acceptThreadStopMilliseconds);
    listener.close();

    // The run is stopped after the accept thread has ended, so no new connection reaches it, and
    // outside runLock, since its stop calls onWebSocketClosed and callbacks must not run while the
    // server holds a lock.
    if (const auto run = getCurrentRun())
        run->stop();

    const std::lock_guard<std::mutex> lock (runLock);
    currentRun.reset();
}

std::shared_ptr<ServerRun> LocalHttpServer::getCurrentRun() const
{
    const std::lock_guard<std::mutex> lock (runLock);
    return currentRun;
}

int LocalHttpServer::getBoundPort() const
{
    // -1 whenever no listener is open, including before start.
    return listener.isConnected() ? listener.getBoundPort() : -1;
}

SessionStats LocalHttpServer::getStats() const
{
    const auto run = getCurrentRun();
    return { run != nullptr ? run->getSessionCount() : 0 };
}

void LocalHttpServer::broadcast (const juce::String& text)
{
    if (const auto run = getCurrentRun())
        run->broadcast (text);
}

void LocalHttpServer::sendToEach (const std::function<juce::String (SessionId)>& makeText)
{
    if (const auto run = getCurrentRun())
        run->sendToEach (makeText);
}

void LocalHttpServer::run()
{
    const auto serving = getCurrentRun();

    while (! threadShouldExit())
    {
        // The loop turns at least every acceptWaitMilliseconds, often enough for the watch, which
        // keeps its own pace.
        if (serving != nullptr)
            serving->watchSessions();

        const auto readiness = platform::waitForSocket (listener.getRawSocketHandle(), true, acceptWaitMilliseconds);

        if (readiness == platform::SocketReadiness::failed)
        {
            // A failed wait pauses a full accept interval before the next try instead of spinning
            // on a broken listener.
            wait (acceptWaitMilliseconds);
            continue;
        }

        // A timed-out wait just turns the loop, so the exit flag and the session watch are checked
        // again.
        if (readiness != platform::SocketReadiness::ready)
            continue;

        std::unique_ptr<juce::StreamingSocket> accepted (listener.waitForNextConnection());

        // An accepted socket that is not served is released when the unique_ptr goes out of scope.
        if (accepted != nullptr && serving != nullptr)
            serving->serve (std::move (accepted));
    }
}
} // namespace corvanta::web
