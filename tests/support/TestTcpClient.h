#pragma once

#include <string>
#include <vector>

namespace corvanta::test
{
/** A plain blocking TCP client on 127.0.0.1 for talking to the servers byte by byte.
    Every wait has a time limit, so a server that hangs fails the test instead of
    hanging it.
*/
class TestTcpClient
{
public:
    /** receiveBufferBytes > 0 makes the client's receive buffer that small, so that a
        client that does not read soon leaves the server's writes waiting. A local address
        from the loopback range ("127.0.0.2") makes the client look like another device.
    */
    explicit TestTcpClient (int port, int receiveBufferBytes = 0, const char* localAddress = nullptr);
    ~TestTcpClient();

    TestTcpClient (const TestTcpClient&) = delete;
    TestTcpClient& operator= (const TestTcpClient&) = delete;

    bool isConnected() const { return handle >= 0; }
    int getHandle() const { return handle; }
    int getLocalPort() const;

    /** Sends every byte; false when the connection failed. Never raises a signal. */
    bool send (const std::string& bytes);

    /** Everything the server sends until it closes the connection or the time is up. */
    std::string receiveUntilClosed (int timeoutMilliseconds);

    /** Exactly count bytes, or false when the connection ended or the time ran out first. */
    bool receiveExact (size_t count, std::string& bytes, int timeoutMilliseconds);

    /** Reads until the text ends with the delimiter; empty when it never did in time. */
    std::string receiveUntil (const std::string& delimiter, int timeoutMilliseconds);

    /** True when the server has sent bytes not read yet, or ended the connection; never waits.
        Lets a test that must keep its message loop running look for a reply between turns. */
    bool hasUnreadBytes() const;

    /** True when the server ended the connection (end of stream or reset) within the time;
        whatever it still sent is dropped.
    */
    bool waitForClose (int timeoutMilliseconds);

    /** True when the last receive ended with a reset rather than an orderly end. */
    bool wasReset() const { return resetSeen; }

    void shutDownSending();

    /** Closes so that the server sees a reset instead of an orderly end. */
    void closeWithReset();

    void close();

private:
    int handle = -1;
    bool resetSeen = false;
};

/** The request line and headers of a WebSocket upgrade for "/ws" with the given key. */
std::string makeUpgradeRequest (const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==", const std::string& extraHeaders = {});

/** A client frame as a browser sends it: masked unless told otherwise. */
std::string makeClientFrame (int opcode, const std::string& payload, bool isFinal = true, bool isMasked = true);

/** A client frame whose length field says payloadLength but that carries no payload. */
std::string makeClientFrameHeader (int opcode, unsigned long long payloadLength, bool isMasked = true);

struct ServerFrame
{
    int firstByte = 0;
    std::string payload;
    std::string lengthBytes; // the length field as sent (1, 3 or 9 bytes)
};

/** Takes one whole server frame from the front of the bytes received so far; false, leaving
    the bytes as they are, while the frame is not complete. */
bool takeServerFrame (std::string& bytes, ServerFrame& frame);

/** Takes every whole server frame from the bytes received so far as a browser does: answers each
    ping at once with a masked pong carrying its payload and keeps each text but the program's
    heartbeat; true when one of the frames was a close frame. */
bool answerServerFrames (TestTcpClient& client, std::string& bytes, std::vector<std::string>& texts);

/** Reads one server frame; false when none arrived in time or it was malformed. */
bool readServerFrame (TestTcpClient& client, ServerFrame& frame, int timeoutMilliseconds);

/** Connects, sends the upgrade request and reads the reply headers; true for a 101 reply. */
bool openWebSocket (TestTcpClient& client, std::string* replyHeaders = nullptr);
} // namespace corvanta::test
