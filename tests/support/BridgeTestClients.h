#pragma once

#include "support/TestTcpClient.h"
#include "support/Waiting.h"
#include "web/bridge/BridgeWebController.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::test
{
/** What came back for one plain HTTP request. */
struct HttpExchange
{
    bool answered = false; // a complete reply arrived before the connection closed
    int status = 0;
    juce::String statusLine;
    juce::String headers;   // the header lines after the status line, CR LF separated
    juce::String contentType;
    juce::String body;      // empty when the bytes are not UTF-8 text
    std::string rawBody;

    juce::var json() const { return juce::JSON::parse (body); }
};

/** The body the bridge answers a refused request with. */
std::string errorJson (const std::string& message);

/** The push that tells the pages the controls were written and now have this revision. */
std::string controlMappingsPush (juce::uint64 revision);

/** The revision of the controls that a feedback-state or control-configuration reply carries. */
juce::uint64 controlMappingsRevisionIn (const HttpExchange& reply);

/** Sends one request to 127.0.0.1 at the port and reads the reply until the server closes. The
    request names 127.0.0.1 and the port as its Host unless the extra headers name another. */
HttpExchange exchangeHttp (int port,
                           const juce::String& method,
                           const juce::String& path,
                           const juce::String& body = {},
                           const juce::String& extraHeaders = {},
                           int timeoutMilliseconds = 10000);

/** One request to the program's page server (port 47111 on 127.0.0.1), as exchangeHttp. */
HttpExchange requestProgramPage (const juce::String& method, const juce::String& path, const juce::String& body = {});

/** A page's WebSocket session on 127.0.0.1, as a browser holds it: a thread of its own reads
    every frame the server sends, answers each ping at once (also while the test is busy with
    something else, as a browser does in a background tab) and keeps the texts for receiveText.
*/
class TestWebSocketPage
{
public:
    explicit TestWebSocketPage (int port);
    ~TestWebSocketPage();

    TestWebSocketPage (const TestWebSocketPage&) = delete;
    TestWebSocketPage& operator= (const TestWebSocketPage&) = delete;

    /** True from an accepted upgrade until the page closes or the server's close frame arrives. */
    bool isOpen() const;

    /** Sends one masked text frame. */
    bool sendText (const std::string& text);

    /** Sends one masked frame of any kind. */
    bool sendFrame (int opcode, const std::string& payload);

    /** The next text message not yet taken; nothing when none arrived in time. */
    std::optional<std::string> receiveText (int timeoutMilliseconds);

    /** True when no text message arrives within the time (a control frame does not count). */
    bool receivesNothingFor (int milliseconds);

    /** True when a text has arrived and not been taken, or the server ended the connection;
        never waits. */
    bool hasUnreadText() const;

    /** True when the server ended the connection (end of stream or reset) within the time. */
    bool waitForClose (int timeoutMilliseconds);

    /** Ends the connection in order, as a closed tab does. */
    void close();

    /** Ends the connection with a reset, as a device that drops off a network may. */
    void closeWithReset();

private:
    void readUntilStopped();
    void stopReading();

    TestTcpClient client;

    // Guards everything below and every write to the socket, so a pong never lands inside a text.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::string unread;
    std::vector<std::string> texts;
    size_t textsTaken = 0;
    bool open = false;
    bool ended = false;

    std::atomic<bool> stopped { false };
    std::thread reader;
};

/** The feedback pushes a page received, in order, and the velocity each control showed last. */
struct FeedbackSeen
{
    std::vector<std::string> pushes;
    std::map<juce::String, int> lastVelocities;
};

/** Takes every "midi-feedback-changed" push the page receives until it has received nothing for
    the quiet time; other texts are passed over. */
FeedbackSeen readFeedbackUntilQuiet (TestWebSocketPage& page, int quietMilliseconds);

/** The program's heartbeat as a page reads it. */
struct HeartbeatSeen
{
    double sentAt = 0.0;
    double heardAgo = 0.0;
    bool late = false;
    int heardBeat = 0;
    int refused = 0;
};

/** The text read as the program's heartbeat; nothing for any other text. */
std::optional<HeartbeatSeen> readHeartbeat (const std::string& text);

/** Reads a raw page's next frame, which must be the program's heartbeat (the first frame of
    every session is one); nothing when another frame or none came in time. */
std::optional<HeartbeatSeen> receiveHeartbeat (TestTcpClient& page, int timeoutMilliseconds);

/** A hosting app's UDP socket on 127.0.0.1. */
class TestUdpClient
{
public:
    TestUdpClient();
    ~TestUdpClient();

    TestUdpClient (const TestUdpClient&) = delete;
    TestUdpClient& operator= (const TestUdpClient&) = delete;

    bool send (int port, const std::string& bytes);

    /** The next datagram, or nothing when none arrived in time. */
    std::optional<std::string> receive (int timeoutMilliseconds);

    /** Closes the socket, as an app that leaves the network does. */
    void close();

private:
    int handle = -1;
};

/** Bridge options for tests: every server on an ephemeral loopback port, the arranger client
    at the given loopback port with its time limits at a tenth, and a multicast DNS responder
    that finds no address to publish on, so nothing reaches a real network. */
web::BridgeWebController::Options makeLoopbackBridgeOptions (int arrangerPort);
} // namespace corvanta::test
