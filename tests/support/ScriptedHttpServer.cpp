#include "ScriptedHttpServer.h"

#include <thread>
#include <vector>

namespace corvanta::test
{
class ScriptedHttpServer::Worker
{
public:
    // thread is declared last, so server, stopping and connections are ready before run() starts
    // on it.
    explicit Worker (ScriptedHttpServer& serverToRun) : server (serverToRun), thread ([this] { run(); }) {}

    ~Worker()
    {
        stopping = true;
        // Closing the listener makes waitForNextConnection return null, which ends run().
        // Connections are joined only after that, because run() is the one other thread that adds
        // to them.
        server.listener.close();
        thread.join();

        for (auto& connection : connections)
            connection.join();
    }

private:
    void run()
    {
        while (! stopping)
        {
            std::unique_ptr<juce::StreamingSocket> client (server.listener.waitForNextConnection());

            if (client == nullptr)
                return;

            connections.emplace_back ([this, socket = std::shared_ptr<juce::StreamingSocket> (std::move (client))] { serve (*socket); });
        }
    }

    void serve (juce::StreamingSocket& client)
    {
        std::string request;
        char buffer[1024];

        while (request.find ("\r\n\r\n") == std::string::npos && ! stopping)
        {
            // Waiting in 100 ms steps lets a stop end a connection whose client never finishes its
            // request head.
            if (client.waitUntilReady (true, 100) != 1)
                continue;

            const auto count = client.read (buffer, (int) sizeof (buffer), false);

            if (count <= 0)
                return;

            request.append (buffer, (size_t) count);
        }

        ++server.requestCount;
        // The path is the second word of the request line: "GET /a?b HTTP/1.1" gives "/a?b".
        const auto path = juce::String (request).fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
        const auto reply = server.script (path);

        if (reply.silent)
        {
            while (! stopping)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));

            return;
        }

        // A client that stops reading (because it has read enough) must not hold the test up.
        for (size_t sent = 0; sent < reply.bytes.size() && ! stopping;)
        {
            if (client.waitUntilReady (false, 100) != 1)
                continue;

            // Writes go in chunks of at most 64 KiB, each after a 100 ms readiness check, so a
            // stop still ends a client that has stopped reading.
            const auto count = client.write (reply.bytes.data() + sent, (int) std::min<size_t> (65536, reply.bytes.size() - sent));

            if (count <= 0)
                return;

            sent += (size_t) count;
        }
    }

    ScriptedHttpServer& server;
    std::atomic<bool> stopping { false };
    std::vector<std::thread> connections;
    std::thread thread;
};

ScriptedHttpServer::ScriptedHttpServer (Script scriptToUse, int portToUse)
    : script (std::move (scriptToUse))
{
    // The worker starts only after a successful listen; otherwise port stays -1 and no thread
    // runs.
    if (listener.createListener (portToUse, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        worker = std::make_unique<Worker> (*this);
    }
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The worker goes first, while the script and listener its threads use still exist.
    worker = nullptr;
}

ScriptedHttpServer::Reply ScriptedHttpServer::respond (int status, const std::string& body, const std::string& extraHeaders)
{
    // extraHeaders is inserted as it is, so each header in it must end in \r\n. respond (404,
    // "no") gives a "404 Not Found" status line, Content-Length: 2, Connection: close, a blank
    // line and then "no".
    const auto reason = status == 200 ? "OK" : status == 301 ? "Moved Permanently" : status == 404 ? "Not Found" : "Status";
    return { "HTTP/1.1 " + std::to_string (status) + " " + reason + "\r\nContent-Length: " + std::to_string (body.size())
                 + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body,
             false };
}
} // namespace corvanta::test
