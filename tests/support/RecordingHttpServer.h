#pragma once

#include "web/server/LocalHttpServer.h"

#include <functional>
#include <vector>

namespace corvanta::test
{
/** A LocalHttpServer on 127.0.0.1 and an ephemeral port (or the port the options name,
    unless that is the program's own) whose callbacks record what they see. Tests replace
    respond and reply to script the answers.
*/
class RecordingHttpServer
{
public:
    using SessionId = web::LocalHttpServer::SessionId;

    /** The whole reply to a plain request while respond is left as it is. */
    static constexpr const char* okReply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n"
                                           "Cache-Control: no-store\r\nConnection: close\r\n\r\nok";

    explicit RecordingHttpServer (web::LocalHttpServerOptions options = {});
    ~RecordingHttpServer();

    /** Starts the server and notes its port; false (with the reason printed) on failure. */
    bool start();
    void stop() { server.stop(); }

    int getPort() const { return port; }
    web::LocalHttpServer& getServer() { return server; }

    std::function<web::HttpResponse (const web::HttpRequest&)> respond;
    std::function<juce::String (SessionId, const juce::String&)> reply;

    std::vector<web::HttpRequest> getRequests() const;
    std::vector<juce::String> getMessages() const;
    std::vector<SessionId> getOpenedSessions() const;
    std::vector<SessionId> getClosedSessions() const;

private:
    web::LocalHttpServer server;
    int port = -1;

    mutable juce::CriticalSection lock;
    std::vector<web::HttpRequest> requests;
    std::vector<juce::String> messages;
    std::vector<SessionId> openedSessions, closedSessions;
};
} // namespace corvanta::test
