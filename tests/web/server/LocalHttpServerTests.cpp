/*
 * Drives LocalHttpServer over real loopback sockets through RecordingHttpServer, which records
 * each request and session and answers through a replaceable respond function. Tests cover how raw
 * bytes become a request, when a body counts as complete, size and time limits, and the connection
 * and session caps per server and per client address. They also cover origin and host checks,
 * socket options, upgrade rules, stop and restart, and broadcasts racing with closing sessions.
 * The LocalHttpServerTest fixture starts a server with chosen options and keeps its port; the
 * helpers build the exact replies the server is expected to send.
 */
#include "support/PingAnsweringPages.h"
#include "support/RecordingHttpServer.h"
#include "support/SocketInspection.h"
#include "support/TestTcpClient.h"
#include "support/Waiting.h"
#include "web/server/RequestOrigin.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

using namespace corvanta;
using corvanta::test::RecordingHttpServer;
using corvanta::test::TestTcpClient;

namespace
{
// The reply the tests expect whenever a request reaches the recording handler and no test-specific
// respond is set.
const char* const okReply = RecordingHttpServer::okReply;

// Content-Length 16 is the byte count of "Invalid request." This is the reply for requests that
// never reach the handler: malformed, unfinished after a quiet second, past the time limit, or
// with no handler set.
const char* const invalidRequestReply = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 16\r\n"
                                        "Cache-Control: no-store\r\nConnection: close\r\n\r\nInvalid request.";

// Builds a JSON error reply exactly as the server lays it out: CRLF line breaks, two-space indent,
// and the reason phrase "Bad Request" whatever the status. The message is pasted in raw, so it
// must hold no characters that JSON would escape.
std::string errorReply (int status, const std::string& message)
{
    const auto body = "{\r\n  \"ok\": false,\r\n  \"error\": \"" + message + "\"\r\n}";
    return "HTTP/1.1 " + std::to_string (status) + " Bad Request\r\nContent-Type: application/json\r\nContent-Length: "
         + std::to_string (body.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// Uses a new connection for every call and reads until the server closes it. The result is the
// whole reply, or an empty string if the server closes without answering.
std::string sendAndReceive (int port, const std::string& request, int timeoutMilliseconds = 5000)
{
    TestTcpClient client (port);
    client.send (request);
    return client.receiveUntilClosed (timeoutMilliseconds);
}

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// The server is created only in startServer, so each test can pick its own options first. The port
// is read back from the running server, not taken from the options.
class LocalHttpServerTest : public ::testing::Test
{
protected:
    void startServer (web::LocalHttpServerOptions options = {})
    {
        server = std::make_unique<RecordingHttpServer> (options);
        // If the start fails, this assertion returns from the helper before port is set, so port
        // stays -1 for the rest of the test.
        ASSERT_TRUE (server->start());
        port = server->getPort();
    }

    std::unique_ptr<RecordingHttpServer> server;
    int port = -1;
};
} // namespace

TEST_F (LocalHttpServerTest, AnswersOneRequestByteForByteAndClosesTheConnection)
{
    startServer();

    EXPECT_EQ (sendAndReceive (port, "get /index.html?x=1 HTTP/1.1\r\nHost: a\r\n\r\n"), okReply);

    const auto requests = server->getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/index.html?x=1");
    // The recorded head keeps the lowercase request line as sent and ends before the blank line.
    EXPECT_EQ (requests[0].headers, "get /index.html?x=1 HTTP/1.1\r\nHost: a");
}

TEST_F (LocalHttpServerTest, MalformedRequestsGetInvalidRequestAndNeverReachTheHandler)
{
    startServer();

    struct Case
    {
        const char* name;
        std::string request;
    };

    // The last two cases send no end of headers, so the server answers only after a quiet second.
    const Case cases[] = {
        { "request line of a single token", "GET\r\n\r\n" },
        { "no end of headers, then a quiet second", "GET / HTTP/1.1\r\nHost: a\r\n" },
        { "no request at all, then a quiet second", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (sendAndReceive (port, c.request), invalidRequestReply);
    }

    EXPECT_TRUE (server->getRequests().empty());
}

TEST (LocalHttpServer, WithoutAHandlerEveryRequestIsInvalid)
{
    RecordingHttpServer server;
    // Clearing the handler makes even a well-formed request get the invalid-request reply.
    server.getServer().requestHandler = nullptr;
    ASSERT_TRUE (server.start());

    EXPECT_EQ (sendAndReceive (server.getPort(), "GET / HTTP/1.1\r\n\r\n"), invalidRequestReply);
}

TEST_F (LocalHttpServerTest, ContentLengthDecidesWhenTheBodyIsComplete)
{
    startServer();

    struct Case
    {
        const char* name;
        std::string head;
        std::string later;
        const char* expectedBody;
    };

    const Case cases[] = {
        // The body follows the headers after a pause; a length written in capitals still counts.
        { "length in capitals", "POST /a HTTP/1.1\r\nHost: 127.0.0.1\r\nCONTENT-LENGTH: 3\r\n\r\n", "abc", "abc" },
        // Without a length the request is complete at the blank line: what follows is not read.
        { "no length", "POST /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "abc", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = server->getRequests().size();

        TestTcpClient client (port);
        client.send (c.head);
        // A 300 ms pause is well under the quiet second, so the server has not answered yet. The
        // rest of the text arrives as a separate read.
        juce::Thread::sleep (300);
        client.send (c.later);

        EXPECT_EQ (client.receiveUntilClosed (5000), okReply);

        const auto requests = server->getRequests();
        ASSERT_EQ (requests.size(), before + 1);
        EXPECT_EQ (requests.back().body, c.expectedBody);
    }
}

TEST_F (LocalHttpServerTest, ShortBodyIsHandedOnAfterOneQuietSecond)
{
    startServer();

    TestTcpClient client (port);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Only 5 of the 10 announced bytes are sent, so the request never completes on its own.
    client.send ("POST /api/x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n12345");

    EXPECT_EQ (client.receiveUntilClosed (5000), okReply);
    // The 900 ms bound leaves slack below the quiet second for timer jitter.
    EXPECT_GE (millisecondsSince (start), 900.0);

    const auto requests = server->getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].body, "12345");
}

TEST_F (LocalHttpServerTest, OversizeRequestIsCutAndItsReplyStillArrivesWhole)
{
    startServer();
    server->respond = [] (const web::HttpRequest& request) { return web::HttpResponse (200, "text/plain", juce::String (request.body.length())); };

    // A client sends its whole request before it reads the reply, as every HTTP client
    // does. The server stops reading after about 16 KB and answers; if it then closed
    // with input unread, the system would reset the connection, the client's remaining
    // sends would fail and the reply would be lost to it.
    TestTcpClient client (port);
    ASSERT_TRUE (client.send ("POST /api/x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 65536\r\n\r\n"));

    // Sixteen sends of 4096 bytes make the announced 65536. The 20 ms pauses let the server read
    // them in several pieces.
    for (int sent = 0; sent < 65536; sent += 4096)
    {
        ASSERT_TRUE (client.send (std::string (4096, 'x'))) << "after " << sent << " bytes";
        juce::Thread::sleep (20);
    }

    const auto reply = client.receiveUntilClosed (10000);
    EXPECT_FALSE (client.wasReset());

    const auto requests = server->getRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto heldBody = requests[0].body.length();
    // 16383 is one byte short of 16 KB. The body must lie between 16283 and 18431 bytes, which
    // allows for reads that overshoot the limit by up to 2048 bytes.
    EXPECT_GT (heldBody, 16383 - 100);
    EXPECT_LE (heldBody, 16383 + 2048);

    // The handler answers with the body's length in decimal. For example, 16384 held bytes give
    // the body "16384" and Content-Length 5.
    const auto expectedBody = std::to_string (heldBody);
    EXPECT_EQ (reply, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string (expectedBody.size())
                          + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + expectedBody);
}

TEST_F (LocalHttpServerTest, ALargeReplyReachesAClientThatReadsLate)
{
    startServer();
    // Ten characters repeated 400000 times make 4,000,000 bytes.
    const juce::String bigBody = juce::String::repeatedString ("0123456789", 400000);
    server->respond = [bigBody] (const web::HttpRequest&) { return web::HttpResponse (200, "text/plain", bigBody); };

    // Far more than the socket buffers hold: one write cannot take it all. The client reads
    // only once the server's end is full and its writes have to wait.
    TestTcpClient client (port, 8192);
    client.send ("GET /big HTTP/1.1\r\n\r\n");
    ASSERT_TRUE (test::waitFor ([&] { return server->getRequests().size() == 1; }, 5000));

    const auto serverEnd = test::findAcceptedSocketForPeerPort (client.getLocalPort());
    ASSERT_GE (serverEnd, 0);
    // A zero-timeout poll that reports nothing means the server's end cannot take more bytes. The
    // server is therefore stuck partway through its write before the client starts reading.
    EXPECT_TRUE (test::waitFor ([&]
                                {
                                    pollfd descriptor { serverEnd, POLLOUT, 0 };
                                    return ::poll (&descriptor, 1, 0) == 0;
                                },
                                5000));

    const auto reply = client.receiveUntilClosed (20000);
    const auto headerEnd = reply.find ("\r\n\r\n");
    ASSERT_NE (headerEnd, std::string::npos);
    // The body size is the reply size minus everything up to and including the four bytes of the
    // blank line.
    EXPECT_EQ (reply.size() - headerEnd - 4, 4000000u);
    EXPECT_NE (reply.find ("Content-Length: 4000000\r\n"), std::string::npos);
}

TEST_F (LocalHttpServerTest, ATricklingRequestIsCutOffAtTheRequestTimeLimit)
{
    web::LocalHttpServerOptions options;
    options.requestTimeoutMilliseconds = 1500;
    startServer (options);

    TestTcpClient client (port);
    client.send ("GET / HTTP/1.1\r\n");

    // One header byte every 200 ms: never a quiet second, never an end of headers.
    std::atomic<bool> replied { false };
    std::thread trickle ([&]
                         {
                             // At most 100 bytes at 200 ms each, about 20 seconds. The replied
                             // flag stops the loop earlier once the answer is in.
                             for (int i = 0; i < 100 && ! replied; ++i)
                             {
                                 juce::Thread::sleep (200);
                                 client.send ("X");
                             }
                         });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Reading up to the reply's last words ends the read as soon as the answer arrives, without
    // waiting for the close.
    const auto reply = client.receiveUntil ("Invalid request.", 15000);
    replied = true;
    trickle.join();

    EXPECT_EQ (reply, invalidRequestReply);
    // The 1500 ms limit has to cut the request long before the trickle would end; the 10 s bound
    // allows for a slow machine.
    EXPECT_LT (millisecondsSince (start), 10000.0);
}

TEST_F (LocalHttpServerTest, ConnectionsBeyondTheCapAreClosedUnanswered)
{
    web::LocalHttpServerOptions options;
    options.maximumConnections = 4;
    startServer (options);

    // The JUCE event is manual-reset, so one signal frees all four waiting handlers at once.
    juce::WaitableEvent release (true);
    std::atomic<int> waiting { 0 };
    server->respond = [&] (const web::HttpRequest&)
    {
        ++waiting;
        release.wait (20000);
        return web::HttpResponse (200, "text/plain; charset=utf-8", "ok");
    };

    std::vector<std::unique_ptr<TestTcpClient>> held;

    for (int i = 0; i < 4; ++i)
    {
        held.push_back (std::make_unique<TestTcpClient> (port));
        held.back()->send ("GET / HTTP/1.1\r\n\r\n");
    }

    // All four connections are now inside the handler and hold the whole cap.
    ASSERT_TRUE (test::waitFor ([&] { return waiting == 4; }, 5000));

    TestTcpClient extra (port);
    extra.send ("GET / HTTP/1.1\r\n\r\n");
    // The fifth connection is closed with no bytes at all, not even an error reply.
    EXPECT_EQ (extra.receiveUntilClosed (5000), "");

    release.signal();

    for (auto& client : held)
        EXPECT_EQ (client->receiveUntilClosed (5000), okReply);

    // Once the held connections are done, new ones are served again.
    ASSERT_TRUE (test::waitFor ([&] { return sendAndReceive (port, "GET / HTTP/1.1\r\n\r\n") == okReply; }, 5000));
}

TEST_F (LocalHttpServerTest, AcceptedConnectionsSendAtOnceAndProbeASilentPeer)
{
    startServer();

    juce::WaitableEvent release (true);
    server->respond = [&] (const web::HttpRequest&)
    {
        release.wait (10000);
        return web::HttpResponse (200, "text/plain; charset=utf-8", "ok");
    };

    TestTcpClient client (port);
    client.send ("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE (test::waitFor ([&] { return server->getRequests().size() == 1; }, 5000));

    const auto accepted = test::findAcceptedSocketForPeerPort (client.getLocalPort());
    ASSERT_GE (accepted, 0);

    // Returns -1 when getsockopt fails, because the value keeps its initial setting.
    const auto option = [accepted] (int level, int name)
    {
        int value = -1;
        socklen_t length = sizeof (value);
        ::getsockopt (accepted, level, name, &value, &length);
        return value;
    };

    EXPECT_EQ (option (IPPROTO_TCP, TCP_NODELAY), 1);
    EXPECT_EQ (option (SOL_SOCKET, SO_KEEPALIVE), 1);
    // Keepalive probing starts after 10 idle seconds. Idle time plus interval times probe count
    // gives the longest time a silent peer is kept.
    EXPECT_EQ (option (IPPROTO_TCP, TCP_KEEPIDLE), 10);

    // A vanished phone is dropped within a minute.
    EXPECT_LE (option (IPPROTO_TCP, TCP_KEEPIDLE) + option (IPPROTO_TCP, TCP_KEEPINTVL) * option (IPPROTO_TCP, TCP_KEEPCNT), 60);

    release.signal();
    EXPECT_EQ (client.receiveUntilClosed (5000), okReply);
}

TEST_F (LocalHttpServerTest, ForeignOriginsCannotPostOrUpgradeButMayGet)
{
    web::LocalHttpServerOptions options;
    options.announcedHostName = "corvanta.local";
    options.nullOriginPostPaths.add ("/debug/reset");
    startServer (options);
    // Refused requests get a 403 with this exact text and never reach the handler.
    const auto refused = errorReply (403, "Requests from other web sites are not accepted.");

    struct Case
    {
        const char* name;
        std::string request;
        bool reachesHandler;
    };

    // Going by the cases: POSTs and upgrades need an Origin that matches a Host belonging to this
    // computer, or no Origin at all, and a POST needs a Host. GETs pass whatever their Origin.
    // Origin null is accepted only for a POST to a listed path, matched case-sensitively, under a
    // Host of this computer.
    const Case cases[] = {
        { "POST from another site", "POST /api/background HTTP/1.1\r\nHost: 192.168.1.20:47111\r\nOrigin: http://evil.example\r\nContent-Length: 2\r\n\r\n{}", false },
        { "POST from a sandboxed page", "POST /api/background HTTP/1.1\r\nHost: 192.168.1.20:47111\r\nOrigin: null\r\nContent-Length: 2\r\n\r\n{}", false },
        { "upgrade from another site", test::makeUpgradeRequest ("dGhlIHNhbXBsZSBub25jZQ==", "Origin: http://evil.example\r\n"), false },
        { "POST from the program's own page", "POST /api/background HTTP/1.1\r\nHost: 192.168.1.20:47111\r\nOrigin: http://192.168.1.20:47111\r\nContent-Length: 2\r\n\r\n{}", true },
        { "POST from the page by its .local name", "POST /api/x HTTP/1.1\r\nHost: Corvanta.local:47111\r\nOrigin: http://corvanta.local:47111\r\n\r\n", true },
        { "POST without an Origin", "POST /api/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true },
        // A site whose name now points at this computer: its Origin matches its Host.
        { "POST from a rebound site name", "POST /api/background HTTP/1.1\r\nHost: evil.example:47111\r\nOrigin: http://evil.example:47111\r\nContent-Length: 2\r\n\r\n{}", false },
        { "upgrade from a rebound site name", "GET /ws HTTP/1.1\r\nHost: evil.example:47111\r\nOrigin: http://evil.example:47111\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", false },
        { "POST without a Host", "POST /api/x HTTP/1.1\r\nContent-Length: 0\r\n\r\n", false },
        { "GET from another site", "GET /api/feedback-state HTTP/1.1\r\nHost: a\r\nOrigin: http://evil.example\r\n\r\n", true },
        // A page opened from a file names no origin; only the paths open to it take its POST.
        { "POST from a file page to a path open to it", "POST /debug/reset HTTP/1.1\r\nHost: 127.0.0.1:47111\r\nOrigin: null\r\n\r\n", true },
        { "POST from a file page to that path in capitals", "POST /DEBUG/reset HTTP/1.1\r\nHost: 127.0.0.1:47111\r\nOrigin: null\r\n\r\n", false },
        { "POST from another site to that path", "POST /debug/reset HTTP/1.1\r\nHost: 127.0.0.1:47111\r\nOrigin: http://evil.example\r\n\r\n", false },
        { "POST from a file page to that path under a rebound name", "POST /debug/reset HTTP/1.1\r\nHost: evil.example:47111\r\nOrigin: null\r\n\r\n", false },
        { "upgrade from a file page", test::makeUpgradeRequest ("dGhlIHNhbXBsZSBub25jZQ==", "Origin: null\r\n"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = server->getRequests().size();
        const auto reply = sendAndReceive (port, c.request);

        // The reply equals the refusal exactly when the case should not reach the handler, and the
        // request count then stays the same.
        EXPECT_EQ (reply == refused, ! c.reachesHandler) << reply;
        EXPECT_EQ (server->getRequests().size(), before + (c.reachesHandler ? 1 : 0));
    }

    // No upgrade got through, including the well-formed one from another site.
    EXPECT_TRUE (server->getOpenedSessions().empty());
}

TEST (SameOrigin, OriginMustNameTheHostAndPortOfTheHostHeader)
{
    struct Case
    {
        const char* host;
        const char* origin;
        bool same;
    };

    const Case cases[] = {
        { "192.168.1.20:47111", nullptr, true },
        { "192.168.1.20:47111", "http://192.168.1.20:47111", true },
        { "corvanta.local:47111", "http://Corvanta.LOCAL:47111", true },
        { "example.local", "http://example.local", true },
        { "example.local:80", "http://example.local", true },
        { "[fe80::1]:47111", "http://[fe80::1]:47111", true },
        { "192.168.1.20:47111", "http://192.168.1.20:47112", false },
        { "192.168.1.20:47111", "http://192.168.1.21:47111", false },
        { "192.168.1.20:47111", "http://192.168.1.20", false },
        { "192.168.1.20:47111", "null", false },
        { "192.168.1.20:47111", "file://", false },
        { "192.168.1.20:47111", "http://192.168.1.20:47111.evil", false },
        { "", "http://192.168.1.20:47111", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.host) + " / " + (c.origin != nullptr ? c.origin : "no origin"));
        juce::String headers = "POST / HTTP/1.1\r\nHost: " + juce::String (c.host);

        if (c.origin != nullptr)
            headers << "\r\nOrigin: " << c.origin;

        EXPECT_EQ (web::isRequestFromSameOrigin (headers), c.same);
    }
}

TEST (SameOrigin, HostMustBeAnAddressOrANameOfThisComputer)
{
    // The announced name is added to the names this computer answers to.
    const auto ownNames = web::namesOfThisComputer ("corvanta.local");
    const auto computerName = juce::SystemStats::getComputerName();

    struct Case
    {
        juce::String host;
        bool accepted;
    };

    // Going by the cases: IPv4 needs four parts, each at most 255, and IPv6 needs closing
    // brackets. localhost, the announced name and the computer name pass in any case, with a port,
    // and with a trailing dot or ".local" where the cases show it. Any of these followed by
    // another domain is refused.
    const Case cases[] = {
        { "192.168.1.20:47111", true },
        { "192.168.1.20", true },
        { "10.0.0.1:47111", true },
        { "[fe80::1]:47111", true },
        { "[::1]", true },
        { "localhost:47111", true },
        { "LocalHost", true },
        { "Corvanta.local:47111", true },
        { "corvanta.local.:47111", true },
        { computerName + ":47111", true },
        { computerName + ".local:47111", true },
        { "evil.example:47111", false },
        { "corvanta.local.evil.example", false },
        { "192.168.1.20.evil.example", false },
        { "192.168.1", false },
        { "192.168.1.256", false },
        { "localhost.evil.example", false },
        { "[fe80::1", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.host);
        EXPECT_EQ (web::isHostOfThisComputer ("POST / HTTP/1.1\r\nHost: " + c.host, ownNames), c.accepted);
    }

    // A head with no Host line is refused.
    EXPECT_FALSE (web::isHostOfThisComputer ("POST / HTTP/1.1", ownNames));
}

TEST_F (LocalHttpServerTest, OnlyAGetOfTheExactWsPathWithAKeyAndUpgradeWebsocketIsAnUpgrade)
{
    startServer();

    struct Case
    {
        const char* name;
        std::string request;
        bool upgrades;
    };

    // Only the last case upgrades: GET, in any case, of exactly /ws with a key and Upgrade:
    // websocket. Header names and the protocol name may be in any case, while the path is matched
    // exactly.
    const Case cases[] = {
        { "ws without a key", "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n", false },
        { "ws with a query string", "GET /ws?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", false },
        { "ws in capitals", "GET /WS HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", false },
        { "POST with a key", "POST /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", false },
        { "key without an Upgrade header", "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", false },
        { "upgrade to another protocol", "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: h2c\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", false },
        { "key and protocol in lower case", "get /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nupgrade: WebSocket\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestTcpClient client (port);
        client.send (c.request);
        const auto reply = client.receiveUntil ("\r\n\r\n", 5000);

        EXPECT_EQ (reply.rfind ("HTTP/1.1 101 Switching Protocols\r\n", 0) == 0, c.upgrades) << reply;
    }

    // The six refused upgrades reach the handler as ordinary requests; the real upgrade is not
    // recorded as a request.
    EXPECT_EQ (server->getRequests().size(), 6u);
}

TEST_F (LocalHttpServerTest, SessionIdsCountOnAcrossStopAndStart)
{
    startServer();

    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 2; ++i)
        {
            TestTcpClient client (port);
            ASSERT_TRUE (test::openWebSocket (client));
            // The expected count keeps rising across rounds: round 1, i 0 waits for 3 sessions.
            ASSERT_TRUE (test::waitFor ([&] { return server->getOpenedSessions().size() == (size_t) (round * 2 + i + 1); }, 5000));
        }

        server->stop();
        ASSERT_TRUE (server->start());
        // The port is read again after the restart, since the next connections go to it.
        port = server->getPort();
    }

    // Ids continue from 3 after stop and start instead of starting again at 1.
    EXPECT_EQ (server->getOpenedSessions(), (std::vector<RecordingHttpServer::SessionId> { 1, 2, 3, 4 }));
}

TEST_F (LocalHttpServerTest, StopReturnsOnlyAfterEverySessionHasClosed)
{
    startServer();

    TestTcpClient first (port), second (port);
    ASSERT_TRUE (test::openWebSocket (first));
    ASSERT_TRUE (test::openWebSocket (second));
    ASSERT_TRUE (test::waitFor ([&] { return server->getServer().getStats().sessionCount == 2; }, 5000));

    server->stop();

    // These are checked right after stop, with no waiting, so the sessions must have closed before
    // stop returned.
    EXPECT_EQ (server->getClosedSessions().size(), 2u);
    EXPECT_EQ (server->getServer().getStats().sessionCount, 0);
    EXPECT_TRUE (first.waitForClose (5000));
}

TEST_F (LocalHttpServerTest, APortInUseIsReportedAndStartingAgainIsHarmless)
{
    startServer();

    juce::String error = "stale";
    // Starting a running server succeeds and clears the old error text.
    EXPECT_TRUE (server->getServer().start (error));
    EXPECT_EQ (error, "");

    web::LocalHttpServerOptions samePort;
    samePort.port = port;
    samePort.bindAddress = "127.0.0.1";
    web::LocalHttpServer second (samePort);

    EXPECT_FALSE (second.start (error));
    EXPECT_EQ (error, "Could not open the local control server port.");
    // A failed start leaves no bound port, and stop on a server that never started returns
    // normally.
    EXPECT_EQ (second.getBoundPort(), -1);
    second.stop();
}

TEST_F (LocalHttpServerTest, SessionsBeyondTheCapGetAnErrorInsteadOfAnUpgrade)
{
    web::LocalHttpServerOptions options;
    options.maximumSessions = 3;
    startServer (options);

    // Pages that answer a ping, as a browser's do, are never ended to make room.
    test::PingAnsweringPages pages (port);

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (pages.open());

    // The fourth attempt is refused with 503 while three answering pages hold the cap.
    EXPECT_EQ (sendAndReceive (port, test::makeUpgradeRequest()), errorReply (503, "Too many pages are connected. Close a page and try again."));

    // A page that leaves frees its place.
    pages.leave (0);
    ASSERT_TRUE (test::waitFor ([&] { return server->getServer().getStats().sessionCount == 2; }, 5000));

    TestTcpClient next (port);
    EXPECT_TRUE (test::openWebSocket (next));
}

TEST_F (LocalHttpServerTest, IdlePagesOfOneDeviceLeaveRoomForAnother)
{
    startServer();
    const auto refused = errorReply (503, "Too many pages are connected. Close a page and try again.");

    // Idle pages that answer a ping are normal and keep their sessions; one device simply gets no more than 8.
    test::PingAnsweringPages idle (port);

    for (int i = 0; i < 32; ++i)
    {
        SCOPED_TRACE (i);

        if (i < 8)
            ASSERT_TRUE (idle.open());
        else
            EXPECT_EQ (sendAndReceive (port, test::makeUpgradeRequest()), refused);
    }

    TestTcpClient otherDevice (port, 0, "127.0.0.2");
    ASSERT_TRUE (otherDevice.isConnected());
    EXPECT_TRUE (test::openWebSocket (otherDevice));

    TestTcpClient pageLoad (port, 0, "127.0.0.2");
    pageLoad.send ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ (pageLoad.receiveUntilClosed (5000), okReply);

    // 9 is the first device's 8 sessions plus the second device's one; the plain GET does not add
    // a session.
    ASSERT_TRUE (test::waitFor ([&] { return server->getServer().getStats().sessionCount == 9; }, 5000));
}

TEST_F (LocalHttpServerTest, DribblingConnectionsOfOneDeviceLeaveRoomForAnother)
{
    startServer();
    const auto refused = errorReply (503, "Too many pages are connected. Close a page and try again.");

    // Requests that never end, a byte at a time, faster than the quiet second.
    std::vector<std::unique_ptr<TestTcpClient>> dribbling;

    for (int i = 0; i < 16; ++i)
    {
        dribbling.push_back (std::make_unique<TestTcpClient> (port));
        // The request line is sent but the head is never finished, so each connection stays
        // unfinished.
        ASSERT_TRUE (dribbling.back()->send ("GET / HTTP/1.1\r\n"));
    }

    std::atomic<bool> done { false };
    std::thread dribble ([&]
                         {
                             while (! done)
                             {
                                 for (auto& client : dribbling)
                                     client->send ("X");

                                 juce::Thread::sleep (200);
                             }
                         });

    // The device's further connections are answered at once instead of being served;
    // connections are taken in the order they came, so these come after the sixteen.
    for (int i = 16; i < 64; ++i)
    {
        SCOPED_TRACE (i);
        // These connections send nothing; they still receive the 503 refusal because their address
        // already holds sixteen unfinished connections.
        TestTcpClient extra (port);
        EXPECT_EQ (extra.receiveUntilClosed (5000), refused);
    }

    TestTcpClient otherDevice (port, 0, "127.0.0.2");
    otherDevice.send ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ (otherDevice.receiveUntilClosed (5000), okReply);

    done = true;
    dribble.join();
    // Only the other device's GET reached the handler; neither the dribbling nor the refused
    // connections did.
    EXPECT_EQ (server->getRequests().size(), 1u);
}

TEST_F (LocalHttpServerTest, BroadcastsRacingWithEndingSessionsNeverReachAnotherConnection)
{
    startServer();

    std::atomic<bool> done { false };
    std::thread broadcaster ([&]
                             {
                                 // Broadcasts go out nonstop, so each session ends while a
                                 // broadcast may still be using it.
                                 while (! done)
                                     server->getServer().broadcast ("push");
                             });

    // Sessions end while broadcasts still hold them; the sockets they used must not be
    // closed under them, or the next connection could be given the same descriptor
    // and receive frames meant for a page.
    for (int i = 0; i < 60; ++i)
    {
        {
            TestTcpClient page (port);
            ASSERT_TRUE (test::openWebSocket (page)) << "round " << i;
        }

        // One address may hold only a few sessions at once: let this one end before the next,
        // so that a loaded machine, slow to notice the close, does not meet that limit.
        ASSERT_TRUE (test::waitFor ([&] { return server->getServer().getStats().sessionCount == 0; }, 5000));
        // A plain GET must get exactly the plain reply; a stray frame sent to a reused socket
        // would make the bytes differ.
        ASSERT_EQ (sendAndReceive (port, "GET / HTTP/1.1\r\n\r\n"), okReply) << "round " << i;
    }

    done = true;
    broadcaster.join();
}

namespace
{
/** Ends the child of the death test with a code of its own when a step of its set-up did not
    happen, so that a run which never reached the writes it is about cannot pass. */
void require (bool condition, int exitCode, const char* what)
{
    // Each set-up step has its own exit code, from 2 to 7, so the code shows which step failed.
    if (condition)
        return;

    std::fprintf (stderr, "set-up failed: %s\n", what);
    // std::_Exit ends the child at once, without destructors or atexit handlers.
    std::_Exit (exitCode);
}

// Runs in the death test's child process. With SIGPIPE at its default, a write to a closed socket
// that raises the signal would kill the process. The child reaches exit code 0 only if two kinds
// of write to a gone peer leave it alive: a 4 MiB reply (1 << 22 bytes) to a client that has
// disconnected, and broadcasts to a session whose page has closed.
[[noreturn]] void writeToPeersThatHaveGone()
{
    // The test runner ignores the signal for every other test; here it is armed.
    std::signal (SIGPIPE, SIG_DFL);

    RecordingHttpServer server;
    juce::WaitableEvent clientGone (true);
    server.respond = [&] (const web::HttpRequest&)
    {
        // The handler waits until the client's socket is closed, so the large reply is written to
        // a peer that is already gone.
        clientGone.wait (5000);
        return web::HttpResponse (200, "text/plain", juce::String::repeatedString ("x", 1 << 22));
    };

    require (server.start(), 2, "the server starts");

    {
        TestTcpClient client (server.getPort());
        require (client.send ("GET / HTTP/1.1\r\n\r\n"), 3, "the request is sent");
        // The client is destroyed at the end of this block, closing its end while the handler
        // still waits.
        require (test::waitFor ([&] { return server.getRequests().size() == 1; }, 5000), 4, "the server takes the request");
    }

    // Signalled only after the client's destructor has run, so the reply meets a closed
    // connection.
    clientGone.signal();

    {
        TestTcpClient page (server.getPort());
        require (test::openWebSocket (page), 5, "a page opens its session");
        // The page is destroyed at the end of this block, leaving a session whose peer has gone.
        require (test::waitFor ([&] { return server.getServer().getStats().sessionCount == 1; }, 5000), 6, "the session is counted");
    }

    // The first write to the gone page may still be taken; a later one fails, and the
    // session ends, without a signal.
    require (test::waitFor ([&]
                            {
                                // Each try sends another 1000-byte broadcast, so the write that
                                // fails comes on a later try.
                                server.getServer().broadcast (juce::String::repeatedString ("y", 1000));
                                return server.getServer().getStats().sessionCount == 0;
                            },
                            5000),
             7, "the session to the gone page ends");
    server.stop();
    // Reaching this line is the only way the child exits with code 0.
    std::_Exit (0);
}
} // namespace

TEST (LocalHttpServerDeathTest, WritingToAPeerThatHasGoneDoesNotEndTheProcess)
{
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe";
    // The child must exit with code 0; the empty pattern accepts any output on stderr.
    EXPECT_EXIT (writeToPeersThatHaveGone(), ::testing::ExitedWithCode (0), "");
}
