/*
 * Helpers that let bridge tests act like browser pages and hosting apps over loopback sockets.
 * exchangeHttp sends one HTTP/1.1 request and splits the raw reply, read until the server closes,
 * into status, headers and body. TestWebSocketPage hands its socket to a reader thread, and one
 * mutex guards both that thread's buffered texts and every write. receiveText and the wait methods
 * wait on a condition variable for new texts or the end of the connection. The remaining functions
 * build or parse the JSON messages the bridge sends, plus loopback-only bridge options.
 */
#include "BridgeTestClients.h"

#include "support/TomberTestTiming.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace corvanta::test
{
std::string errorJson (const std::string& message)
{
    // The message is placed inside the quotes as given, so the caller must pass text that needs no
    // JSON escaping. The CR LF layout must match the bridge's reply byte for byte.
    return "{\r\n  \"ok\": false,\r\n  \"error\": \"" + message + "\"\r\n}";
}

std::string controlMappingsPush (juce::uint64 revision)
{
    // For example, revision 7 gives a "revision": 7 line before the closing brace.
    return "{\r\n  \"type\": \"control-mappings-changed\",\r\n  \"revision\": " + std::to_string (revision) + "\r\n}";
}

juce::uint64 controlMappingsRevisionIn (const HttpExchange& reply)
{
    // The JSON number is read as a signed 64-bit value and then reinterpreted as unsigned. A
    // missing property converts to 0.
    return (juce::uint64) (juce::int64) reply.json()["controlMappingsRevision"];
}

HttpExchange requestProgramPage (const juce::String& method, const juce::String& path, const juce::String& body)
{
    return exchangeHttp (47111, method, path, body);
}

HttpExchange exchangeHttp (int port,
                           const juce::String& method,
                           const juce::String& path,
                           const juce::String& body,
                           const juce::String& extraHeaders,
                           int timeoutMilliseconds)
{
    // Every early return hands back this default, with answered false and status 0.
    HttpExchange exchange;
    TestTcpClient client (port);

    if (! client.isConnected())
        return exchange;

    juce::String request;
    request << method << " " << path << " HTTP/1.1\r\n";

    // A Host line is added unless the extra headers start with one or contain one after a CR LF.
    // Extra headers must therefore end each of their lines with CR LF.
    if (! extraHeaders.startsWithIgnoreCase ("Host:") && ! extraHeaders.containsIgnoreCase ("\r\nHost:"))
        request << "Host: 127.0.0.1:" << port << "\r\n";

    request << extraHeaders;

    // POST always gets the body headers, so an empty POST sends Content-Length: 0. The length
    // counts UTF-8 bytes, not characters.
    if (method == "POST" || body.isNotEmpty())
        request << "Content-Type: application/json\r\nContent-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n";

    request << "\r\n" << body;

    if (! client.send (request.toStdString()))
        return exchange;

    // No length-based framing is done here; the reply ends only when the server closes or the
    // timeout passes.
    const auto raw = client.receiveUntilClosed (timeoutMilliseconds);
    const auto headerEnd = raw.find ("\r\n\r\n");

    if (headerEnd == std::string::npos)
        return exchange;

    const auto head = juce::String::fromUTF8 (raw.data(), (int) headerEnd);
    exchange.statusLine = head.upToFirstOccurrenceOf ("\r\n", false, false);
    exchange.headers = head.fromFirstOccurrenceOf ("\r\n", false, false);
    // For "HTTP/1.1 404 Not Found", the text after the first space is "404 Not Found", which reads
    // as 404.
    exchange.status = exchange.statusLine.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    exchange.rawBody = raw.substr (headerEnd + 4);

    // Bytes that are not valid UTF-8 stay only in rawBody.
    if (juce::CharPointer_UTF8::isValidString (exchange.rawBody.data(), (int) exchange.rawBody.size()))
        exchange.body = juce::String::fromUTF8 (exchange.rawBody.data(), (int) exchange.rawBody.size());

    // If there are several Content-Type lines, the last one wins.
    for (const auto& line : juce::StringArray::fromLines (exchange.headers))
        if (line.startsWithIgnoreCase ("Content-Type:"))
            exchange.contentType = line.fromFirstOccurrenceOf (":", false, false).trim();

    // The header name is matched ignoring case. With no Content-Length header the declared length
    // reads as 0, so an empty body then counts as answered.
    const auto declaredLength = exchange.headers.fromFirstOccurrenceOf ("Content-Length:", false, true)
                                    .upToFirstOccurrenceOf ("\r\n", false, false)
                                    .trim()
                                    .getIntValue();
    // A body that is shorter or longer than declared marks the reply as not answered.
    exchange.answered = (int) exchange.rawBody.size() == declaredLength;
    return exchange;
}

//==============================================================================
TestWebSocketPage::TestWebSocketPage (int port) : client (port)
{
    // The reader thread starts only after a successful upgrade. A failed page never reads.
    open = client.isConnected() && openWebSocket (client);

    if (open)
        reader = std::thread ([this] { readUntilStopped(); });
}

TestWebSocketPage::~TestWebSocketPage()
{
    stopReading();
}

// Setting stopped and then joining ends the reader within one 20 ms poll.
void TestWebSocketPage::stopReading()
{
    // Before the socket is closed: its handle must not be polled once it may name another socket.
    stopped = true;

    if (reader.joinable())
        reader.join();
}

void TestWebSocketPage::readUntilStopped()
{
    const auto handle = client.getHandle();

    while (! stopped)
    {
        pollfd descriptor { handle, POLLIN, 0 };

        // The short poll timeout bounds how long stopReading waits for the thread.
        if (::poll (&descriptor, 1, 20) <= 0)
            continue;

        char buffer[65536];
        const auto received = ::recv (handle, buffer, sizeof (buffer), MSG_DONTWAIT);

        // Temporary errors are retried. Any other failure, or 0 for the peer's orderly close, ends
        // the session below.
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;

        // The lock is taken before answerServerFrames, so a pong it writes cannot interleave with
        // a frame sent by sendFrame.
        const std::lock_guard<std::mutex> guard (lock);

        if (received <= 0)
        {
            ended = true;
            changed.notify_all();
            return;
        }

        unread.append (buffer, (size_t) received);

        // Per the header, a true result means the server's close frame arrived, so the page stops
        // counting as open.
        if (answerServerFrames (client, unread, texts))
            open = false;

        changed.notify_all();
    }
}

bool TestWebSocketPage::isOpen() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return open;
}

bool TestWebSocketPage::sendText (const std::string& text)
{
    return sendFrame (1, text);
}

bool TestWebSocketPage::sendFrame (int opcode, const std::string& payload)
{
    const std::lock_guard<std::mutex> guard (lock);
    return open && client.send (makeClientFrame (opcode, payload));
}

std::optional<std::string> TestWebSocketPage::receiveText (int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    // The wait ends early on a new text, a close or the end of the stream. Otherwise it returns
    // nothing after the timeout.
    changed.wait_for (guard, std::chrono::milliseconds (timeoutMilliseconds),
                      [this] { return textsTaken < texts.size() || ! open || ended; });

    // Texts are kept and an index advances, so each text is returned exactly once, in arrival
    // order.
    if (textsTaken < texts.size())
        return texts[textsTaken++];

    return std::nullopt;
}

bool TestWebSocketPage::hasUnreadText() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return textsTaken < texts.size() || ended;
}

bool TestWebSocketPage::waitForClose (int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMilliseconds), [this] { return ended; });
}

void TestWebSocketPage::close()
{
    // The reader is joined before the socket closes, so its handle is never polled after being
    // released.
    stopReading();
    const std::lock_guard<std::mutex> guard (lock);
    client.close();
    open = false;
}

void TestWebSocketPage::closeWithReset()
{
    stopReading();
    const std::lock_guard<std::mutex> guard (lock);
    client.closeWithReset();
    open = false;
}

bool TestWebSocketPage::receivesNothingFor (int milliseconds)
{
    return ! receiveText (milliseconds).has_value();
}

//==============================================================================
TestUdpClient::TestUdpClient()
{
    // Binding to loopback with port 0 lets the system pick a free port, which replies are sent
    // back to.
    handle = ::socket (AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address));
}

TestUdpClient::~TestUdpClient()
{
    close();
}

void TestUdpClient::close()
{
    // Calling close again does nothing, because the handle is already -1.
    if (handle >= 0)
        ::close (handle);

    handle = -1;
}

bool TestUdpClient::send (int port, const std::string& bytes)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Succeeds only when the whole datagram was sent.
    return ::sendto (handle, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == (ssize_t) bytes.size();
}

std::optional<std::string> TestUdpClient::receive (int timeoutMilliseconds)
{
    pollfd descriptor { handle, POLLIN, 0 };

    // A timeout or a poll error both give nothing.
    if (::poll (&descriptor, 1, timeoutMilliseconds) != 1)
        return std::nullopt;

    char buffer[4096];
    const auto received = ::recv (handle, buffer, sizeof (buffer), 0);

    if (received < 0)
        return std::nullopt;

    return std::string (buffer, (size_t) received);
}

FeedbackSeen readFeedbackUntilQuiet (TestWebSocketPage& page, int quietMilliseconds)
{
    FeedbackSeen seen;

    // The loop ends at the first gap of quietMilliseconds with no text. For each control id, the
    // map keeps the velocity from the latest push.
    while (const auto text = page.receiveText (quietMilliseconds))
    {
        const auto push = juce::JSON::parse (juce::String (*text));

        if (push["type"] != juce::var ("midi-feedback-changed"))
            continue;

        seen.lastVelocities[push["id"].toString()] = (int) push["velocity"];
        seen.pushes.push_back (*text);
    }

    return seen;
}

std::optional<HeartbeatSeen> readHeartbeat (const std::string& text)
{
    const auto message = juce::JSON::parse (juce::String (text));

    // All four fields must be present before the type is checked.
    for (const auto* name : { "heardAgo", "late", "heardBeat", "refused" })
        if (! message.hasProperty (name))
            return std::nullopt;

    if (message["type"] != juce::var ("heartbeat"))
        return std::nullopt;

    return HeartbeatSeen { (double) message["sentAt"], (double) message["heardAgo"], (bool) message["late"], (int) message["heardBeat"], (int) message["refused"] };
}

std::optional<HeartbeatSeen> receiveHeartbeat (TestTcpClient& page, int timeoutMilliseconds)
{
    ServerFrame frame;

    // 0x81 is a final, unfragmented WebSocket text frame. Any other first frame is treated as no
    // heartbeat.
    if (! readServerFrame (page, frame, timeoutMilliseconds) || frame.firstByte != 0x81)
        return std::nullopt;

    return readHeartbeat (frame.payload);
}

web::BridgeWebController::Options makeLoopbackBridgeOptions (int arrangerPort)
{
    web::BridgeWebController::Options options;
    options.http.port = 0;
    options.http.bindAddress = "127.0.0.1";
    options.udpPort = 0;
    options.udpBindAddress = "127.0.0.1";
    options.arranger.port = arrangerPort;
    options.arranger.timing = tenthScaleTiming();
    // No machine addresses and a socket opener that always fails mean the publisher has nowhere to
    // announce.
    options.publisher.listMachineAddresses = [] { return juce::StringArray(); };
    options.publisher.chooseFallbackAddress = nullptr;
    options.publisher.openSocket = [] (const juce::String&, int, const juce::String&, juce::String& error)
    {
        error = "No network in this test.";
        return std::unique_ptr<platform::MulticastInterfaceSocket>();
    };
    options.chooseLocalAddress = [] { return juce::String ("127.0.0.1"); };
    return options;
}
} // namespace corvanta::test
