#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace corvanta::test
{
/** A bare HTTP server on 127.0.0.1 for testing clients: each request gets the raw reply that
    the script gives for its path, or no answer at all while the connection is held open.
*/
class ScriptedHttpServer
{
public:
    struct Reply
    {
        std::string bytes;      // status line, headers and body, sent as they are
        bool silent = false;    // answer nothing and keep the connection until the server stops
    };

    using Script = std::function<Reply (const juce::String& path)>;

    /** Listens on the given port, or on an ephemeral one for 0; getPort() is -1 when it failed. */
    ScriptedHttpServer (Script script, int port = 0);
    ~ScriptedHttpServer();

    int getPort() const { return port; }
    int getRequestCount() const { return requestCount.load(); }

    /** A complete reply with the given status and body. */
    static Reply respond (int status, const std::string& body, const std::string& extraHeaders = {});

private:
    class Worker;

    Script script;
    juce::StreamingSocket listener;
    int port = -1;
    std::atomic<int> requestCount { 0 };
    std::unique_ptr<Worker> worker;
};
} // namespace corvanta::test
