/*
 * Drives a loopback TCP connection for tests, and adds helpers that build WebSocket client frames
 * and read server frames. Each receive method turns its timeout into one steady-clock deadline and
 * waits through waitReadable before every recv, so a silent server costs at most that timeout, and
 * an EINTR retry keeps the same deadline. A handle of -1 marks a failed or closed connection, and
 * every method checks it first. takeServerFrame and answerServerFrames parse frames from bytes the
 * caller has already gathered, while readServerFrame pulls from the client exactly the bytes one
 * frame needs.
 */
#include "TestTcpClient.h"

#include "web/server/WebSocketFrameCodec.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvanta::test
{
namespace
{
using Clock = std::chrono::steady_clock;

// Remaining time, clamped at zero, so a deadline that has passed makes poll return at once instead
// of passing a negative timeout, which poll would take as waiting forever.
int millisecondsLeft (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return left > 0 ? (int) left : 0;
}

// True once the handle is readable, which includes the peer ending or resetting the connection;
// false on timeout or on any poll error other than an interrupt, after which the loop recomputes
// the time left from the same deadline.
bool waitReadable (int handle, Clock::time_point deadline)
{
    pollfd descriptor { handle, POLLIN, 0 };

    for (;;)
    {
        const auto result = ::poll (&descriptor, 1, millisecondsLeft (deadline));

        if (result > 0)
            return true;

        if (result == 0 || errno != EINTR)
            return false;
    }
}
} // namespace

// Each failure step closes the socket and leaves handle at -1, which isConnected reports; the
// constructor itself never throws.
TestTcpClient::TestTcpClient (int port, int receiveBufferBytes, const char* localAddress)
{
    handle = ::socket (AF_INET, SOCK_STREAM, 0);

    if (handle < 0)
        return;

    // Set before connect, since the receive window is negotiated during the handshake; a value of
    // 0 keeps the system default.
    if (receiveBufferBytes > 0)
        ::setsockopt (handle, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof (receiveBufferBytes));

    // Binding fixes only the source address; sin_port stays 0 from the zero initialisation, so the
    // system still picks the local port.
    if (localAddress != nullptr)
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;

        if (::inet_pton (AF_INET, localAddress, &local.sin_addr) != 1
            || ::bind (handle, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
        {
            ::close (handle);
            handle = -1;
            return;
        }
    }

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    // The target is always loopback; only the port comes from the caller.
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (::connect (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (handle);
        handle = -1;
        return;
    }

    // Disables Nagle's algorithm so each small send, such as a frame header on its own, leaves at
    // once.
    const int noDelay = 1;
    ::setsockopt (handle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof (noDelay));
}

TestTcpClient::~TestTcpClient()
{
    close();
}

// The port the system chose for this end, or -1 when not connected or when getsockname fails.
int TestTcpClient::getLocalPort() const
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);

    if (handle < 0 || ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return -1;

    return ntohs (address.sin_port);
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL turns a write to a closed peer
// into an error instead of SIGPIPE. An empty string returns true without sending anything, as long
// as the client is connected.
bool TestTcpClient::send (const std::string& bytes)
{
    size_t sent = 0;

    while (handle >= 0 && sent < bytes.size())
    {
        const auto result = ::send (handle, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);

        if (result < 0 && errno == EINTR)
            continue;

        // A zero return also counts as failure, so the loop cannot spin without making progress.
        if (result <= 0)
            return false;

        sent += (size_t) result;
    }

    return handle >= 0;
}

// Returns whatever arrived, even when time ran out before the server closed; the result alone does
// not tell a timeout from a close.
std::string TestTcpClient::receiveUntilClosed (int timeoutMilliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    std::string received;
    char buffer[65536];

    while (handle >= 0 && waitReadable (handle, deadline))
    {
        const auto result = ::recv (handle, buffer, sizeof (buffer), 0);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
        {
            // Set on every ending read, so wasReset describes the last one; an orderly end clears
            // it again.
            resetSeen = result < 0 && errno == ECONNRESET;
            break;
        }

        received.append (buffer, (size_t) result);
    }

    return received;
}

// Each recv asks only for the bytes still missing, so it never takes bytes past count that a later
// read needs. Example: with count 10 and 4 bytes already read, it asks for at most 6.
bool TestTcpClient::receiveExact (size_t count, std::string& bytes, int timeoutMilliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    // Cleared first, so on failure bytes holds only the partial data from this call.
    bytes.clear();

    // With count 0 the loop never runs and the call succeeds at once.
    while (handle >= 0 && bytes.size() < count)
    {
        if (! waitReadable (handle, deadline))
            return false;

        std::string buffer (count - bytes.size(), '\0');
        const auto result = ::recv (handle, buffer.data(), buffer.size(), 0);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
        {
            resetSeen = result < 0 && errno == ECONNRESET;
            return false;
        }

        bytes.append (buffer.data(), (size_t) result);
    }

    return bytes.size() == count;
}

// Reads one byte per recv so nothing after the delimiter is taken from the socket; for example,
// frames that follow an HTTP reply stay for the frame readers. An end of stream, an error or a
// timeout returns empty and discards the partial text.
std::string TestTcpClient::receiveUntil (const std::string& delimiter, int timeoutMilliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    std::string received;

    while (handle >= 0 && waitReadable (handle, deadline))
    {
        char byte = 0;
        const auto result = ::recv (handle, &byte, 1, 0);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            return {};

        received.push_back (byte);

        // Compares only the tail. With an empty delimiter, the first byte read already matches.
        if (received.size() >= delimiter.size() && received.compare (received.size() - delimiter.size(), delimiter.size(), delimiter) == 0)
            return received;
    }

    return {};
}

// A deadline of now makes poll a zero-timeout check.
bool TestTcpClient::hasUnreadBytes() const
{
    return handle >= 0 && waitReadable (handle, Clock::now());
}

// Drains and discards data until recv reports an end or an error; false on timeout, or at once
// when not connected.
bool TestTcpClient::waitForClose (int timeoutMilliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    char buffer[4096];

    while (handle >= 0 && waitReadable (handle, deadline))
    {
        const auto result = ::recv (handle, buffer, sizeof (buffer), 0);

        if (result < 0 && errno == EINTR)
            continue;

        if (result <= 0)
            return true;
    }

    return false;
}

// Half-closes the connection: the server sees end of stream, while this side can still read the
// reply.
void TestTcpClient::shutDownSending()
{
    if (handle >= 0)
        ::shutdown (handle, SHUT_WR);
}

void TestTcpClient::closeWithReset()
{
    if (handle < 0)
        return;

    // Linger switched on with a zero time makes close send a reset and drop any unsent data.
    const linger immediately { 1, 0 };
    ::setsockopt (handle, SOL_SOCKET, SO_LINGER, &immediately, sizeof (immediately));
    close();
}

void TestTcpClient::close()
{
    // A second call does nothing, because handle is already -1.
    if (handle >= 0)
        ::close (handle);

    handle = -1;
}

// The headers end with one blank line. extraHeaders is inserted just before that final CRLF, so
// each extra header must end with its own CRLF.
std::string makeUpgradeRequest (const std::string& key, const std::string& extraHeaders)
{
    return "GET /ws HTTP/1.1\r\n"
           "Host: 127.0.0.1\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Key: "
         + key + "\r\n"
                 "Sec-WebSocket-Version: 13\r\n"
         + extraHeaders + "\r\n";
}

// Sets FIN and the opcode's low four bits, then uses the shortest length form: 7 bits up to 125,
// the value 126 plus two big-endian bytes up to 65535, otherwise 127 plus eight bytes. Example: a
// masked length of 300 gives 0xFE 0x01 0x2C.
std::string makeClientFrameHeader (int opcode, unsigned long long payloadLength, bool isMasked)
{
    std::string frame;
    frame.push_back ((char) (0x80 | (opcode & 0x0f)));
    const char maskBit = isMasked ? (char) 0x80 : 0;

    if (payloadLength <= 125)
    {
        frame.push_back ((char) (maskBit | (char) payloadLength));
    }
    else if (payloadLength <= 65535)
    {
        frame.push_back ((char) (maskBit | 126));
        frame.push_back ((char) (payloadLength >> 8));
        frame.push_back ((char) payloadLength);
    }
    else
    {
        frame.push_back ((char) (maskBit | 127));

        for (int i = 7; i >= 0; --i)
            frame.push_back ((char) (payloadLength >> (8 * i)));
    }

    // The mask key is fixed and is the same key makeClientFrame applies to the payload.
    if (isMasked)
        frame += std::string ("\x12\x34\x56\x78", 4);

    return frame;
}

std::string makeClientFrame (int opcode, const std::string& payload, bool isFinal, bool isMasked)
{
    auto frame = makeClientFrameHeader (opcode, payload.size(), isMasked);

    // Clearing the top bit turns the frame into a non-final fragment.
    if (! isFinal)
        frame[0] = (char) (frame[0] & 0x7f);

    const unsigned char mask[4] = { 0x12, 0x34, 0x56, 0x78 };

    // Each payload byte is XORed with the key byte at its index modulo 4.
    for (size_t i = 0; i < payload.size(); ++i)
        frame.push_back (isMasked ? (char) (payload[i] ^ mask[i % 4]) : payload[i]);

    return frame;
}

// Checks completeness in three steps (header, extended length, payload) and returns false at any
// of them before touching frame or bytes. The 0x7f mask drops the mask bit, and no masking key is
// read.
bool takeServerFrame (std::string& bytes, ServerFrame& frame)
{
    if (bytes.size() < 2)
        return false;

    const auto shortLength = (size_t) (unsigned char) bytes[1] & 0x7f;
    // Example: 126 means two more length bytes, so a 300-byte payload needs 2 + 2 + 300 = 304
    // bytes buffered.
    const size_t extendedBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;

    if (bytes.size() < 2 + extendedBytes)
        return false;

    size_t length = shortLength;

    if (extendedBytes > 0)
    {
        length = 0;

        for (size_t i = 0; i < extendedBytes; ++i)
            length = (length << 8) | (unsigned char) bytes[2 + i];
    }

    if (bytes.size() < 2 + extendedBytes + length)
        return false;

    frame.firstByte = (unsigned char) bytes[0];
    // Keeps byte 1 plus the extended field, so a test can check the exact length encoding the
    // server chose.
    frame.lengthBytes = bytes.substr (1, 1 + extendedBytes);
    frame.payload = bytes.substr (2 + extendedBytes, length);
    // Erases only the consumed frame, leaving any partial next frame for the next call.
    bytes.erase (0, 2 + extendedBytes + length);
    return true;
}

// The program's twice-a-second sign of life: every test page passes over it, as a page that does
// not know it does, so that what a test waits for is what the program said about its own event.
static bool isHeartbeat (const std::string& text)
{
    return text.rfind ("{\"type\":\"heartbeat\"", 0) == 0;
}

// Consumes every complete frame in bytes and leaves a trailing partial frame in place for the
// caller to extend. Pongs go out as pings are met, masked by makeClientFrame's default. Binary,
// pong and continuation frames are dropped. A close frame does not stop the loop, so frames after
// it are still handled.
bool answerServerFrames (TestTcpClient& client, std::string& bytes, std::vector<std::string>& texts)
{
    using Codec = web::WebSocketFrameCodec;

    ServerFrame frame;
    bool closeSeen = false;

    while (takeServerFrame (bytes, frame))
    {
        const auto opcode = frame.firstByte & 0x0f;

        if (opcode == Codec::pingFrame)
            client.send (makeClientFrame (Codec::pongFrame, frame.payload));
        else if (opcode == Codec::textFrame && ! isHeartbeat (frame.payload))
            texts.push_back (frame.payload);
        else if (opcode == Codec::closeFrame)
            closeSeen = true;
    }

    return closeSeen;
}

bool readServerFrame (TestTcpClient& client, ServerFrame& frame, int timeoutMilliseconds)
{
    std::string header;

    // Reads the header in pieces, so it takes exactly one frame from the socket and nothing of the
    // next.
    if (! client.receiveExact (2, header, timeoutMilliseconds))
        return false;

    frame.firstByte = (unsigned char) header[0];
    const auto shortLength = (unsigned char) header[1];

    // By this point the two header bytes have already been consumed from the socket.
    if ((shortLength & 0x80) != 0)
        return false; // a server never masks

    unsigned long long length = shortLength;
    frame.lengthBytes = header.substr (1);
    std::string extended;

    if (shortLength == 126 || shortLength == 127)
    {
        if (! client.receiveExact (shortLength == 126 ? 2 : 8, extended, timeoutMilliseconds))
            return false;

        length = 0;

        for (auto byte : extended)
            length = (length << 8) | (unsigned char) byte;

        frame.lengthBytes += extended;
    }

    // For a zero length the exact read succeeds at once with an empty payload.
    return client.receiveExact ((size_t) length, frame.payload, timeoutMilliseconds);
}

// The reply is read only up to the blank line, so frames the server sends right after it stay
// unread on the socket. replyHeaders gets the text even when the status is not 101, and is empty
// on timeout.
bool openWebSocket (TestTcpClient& client, std::string* replyHeaders)
{
    if (! client.send (makeUpgradeRequest()))
        return false;

    const auto reply = client.receiveUntil ("\r\n\r\n", 5000);

    if (replyHeaders != nullptr)
        *replyHeaders = reply;

    return reply.rfind ("HTTP/1.1 101 ", 0) == 0;
}
} // namespace corvanta::test
