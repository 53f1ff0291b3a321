#include "BridgeTestClients.h"

#include "support/TomberTestTiming.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace corvanta::test
{
std::string errorJson (const std::string& message)
{
    return "{\r\n  \"ok\": false,\r\n  \"error\": \"" + message + "\"\r\n}";
}

std::string controlMappingsPush (juce::uint64 revision)
{
    return "{\r\n  \"type\": \"control-mappings-changed\",\r\n  \"revision\": " + std::to_string (revision) + "\r\n}";
}

juce::uint64 controlMappingsRevisionIn (const HttpExchange& reply)
{
    return (juce::uint64) (juce::int64) reply.json()["controlMappingsRevision"];
}

HttpExchange exchangeHttp (int port,
                           const juce::String& method,
                           const juce::String& path,
                           const juce::String& body,
                           const juce::String& extraHeaders,
                           int timeoutMilliseconds)
{
    HttpExchange exchange;
    TestTcpClient client (port);

    if (! client.isConnected())
        return exchange;

    juce::String request;
    request << method << " " << path << " HTTP/1.1\r\n";

    if (! extraHeaders.startsWithIgnoreCase ("Host:") && ! extraHeaders.containsIgnoreCase ("\r\nHost:"))
        request << "Host: 127.0.0.1:" << port << "\r\n";

    request << extraHeaders;

    if (method == "POST" || body.isNotEmpty())
        request << "Content-Type: application/json\r\nContent-Length: " << (int) body.getNumBytesAsUTF8() << "\r\n";

    request << "\r\n" << body;

    if (! client.send (request.toStdString()))
        return exchange;

    const auto raw = client.receiveUntilClosed (timeoutMilliseconds);
    const auto headerEnd = raw.find ("\r\n\r\n");

    if (headerEnd == std::string::npos)
        return exchange;

    const auto head = juce::String::fromUTF8 (raw.data(), (int) headerEnd);
    exchange.statusLine = head.upToFirstOccurrenceOf ("\r\n", false, false);
    exchange.headers = head.fromFirstOccurrenceOf ("\r\n", false, false);
    exchange.status = exchange.statusLine.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    exchange.rawBody = raw.substr (headerEnd + 4);

    if (juce::CharPointer_UTF8::isValidString (exchange.rawBody.data(), (int) exchange.rawBody.size()))
        exchange.body = juce::String::fromUTF8 (exchange.rawBody.data(), (int) exchange.rawBody.size());

    for (const auto& line : juce::StringArray::fromLines (exchange.headers))
        if (line.startsWithIgnoreCase ("Content-Type:"))
            exchange.contentType = line.fromFirstOccurrenceOf (":", false, false).trim();

    const auto declaredLength = exchange.headers.fromFirstOccurrenceOf ("Content-Length:", false, true)
                                    .upToFirstOccurrenceOf ("\r\n", false, false)
                                    .trim()
                                    .getIntValue();
    exchange.answered = (int) exchange.rawBody.size() == declaredLength;
    return exchange;
}

//==============================================================================
TestWebSocketPage::TestWebSocketPage (int port) : client (port)
{
    open = client.isConnected() && openWebSocket (client);
}

bool TestWebSocketPage::sendText (const std::string& text)
{
    return open && client.send (makeClientFrame (1, text));
}

std::optional<std::string> TestWebSocketPage::receiveText (int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (open)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end)
            break;

        ServerFrame frame;

        if (! readServerFrame (client, frame, (int) (end - now)))
            break;

        const auto opcode = frame.firstByte & 0x0f;

        if (opcode == 1)
            return frame.payload;

        if (opcode == 8)
        {
            open = false;
            break;
        }
    }

    return std::nullopt;
}

bool TestWebSocketPage::receivesNothingFor (int milliseconds)
{
    return ! receiveText (milliseconds).has_value();
}

//==============================================================================
TestUdpClient::TestUdpClient()
{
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
    return ::sendto (handle, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == (ssize_t) bytes.size();
}

std::optional<std::string> TestUdpClient::receive (int timeoutMilliseconds)
{
    pollfd descriptor { handle, POLLIN, 0 };

    if (::poll (&descriptor, 1, timeoutMilliseconds) != 1)
        return std::nullopt;

    char buffer[4096];
    const auto received = ::recv (handle, buffer, sizeof (buffer), 0);

    if (received < 0)
        return std::nullopt;

    return std::string (buffer, (size_t) received);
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
