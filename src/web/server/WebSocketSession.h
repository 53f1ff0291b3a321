#pragma once

#include "ConnectionIo.h"
#include "HttpRequest.h"
#include "WebSocketFrameCodec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace corvanta::web
{
/** The 101 reply that accepts a WebSocket upgrade request (RFC 6455, section 4.2.2). */
juce::String makeWebSocketHandshakeResponse (const HttpRequest& request);

/** The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key. */
juce::String makeWebSocketAcceptValue (const juce::String& key);

/** The server side of one page's WebSocket connection.

    The connection thread reads frames with readMessage; any thread queues texts with
    sendText, and the session's own writer thread sends them, so that a push never
    waits for a slow page. The session shares ownership of the connection's socket, so
    a broadcast that still holds the session after its connection has ended never
    touches a closed socket; the session only shuts the socket down, and whoever lets
    go of it last closes it.
*/
class WebSocketSession : public juce::Thread
{
public:
    static constexpr size_t maximumFramePayloadBytes = 4096;
    static constexpr size_t maximumTextBytes = 262144;
    static constexpr size_t maximumQueuedBytes = 1048576;

    /** frameTimeoutMilliseconds: once the first byte of a frame has arrived, the rest must
        follow within this time; between frames there is no limit. writeTimeoutMilliseconds:
        every frame written, text or control, must be taken by the peer within this time,
        or the session ends.
    */
    WebSocketSession (std::shared_ptr<juce::StreamingSocket> socket, int frameTimeoutMilliseconds = 10000,
                      int writeTimeoutMilliseconds = 10000);
    ~WebSocketSession() override;

    /** Reads one client frame. False when the session must end; otherwise true, with the
        text of a text frame or an empty text for every other frame.
    */
    bool readMessage (juce::String& text);

    /** Queues a text for the writer thread; false when it is too long, the session has
        failed or is stopping, or the queue would overflow (which ends the session).
    */
    bool sendText (const juce::String& text);

    /** Writes one control frame at once; a write that fails or runs out of time ends the session. */
    bool sendControlFrame (int opcode, const void* payload, size_t payloadBytes);

    /** Ends the writer and shuts the socket down; the queue is emptied. */
    void stop();

    bool hasFailed() const noexcept { return failed; }

private:
    struct QueuedText
    {
        juce::String text;
        size_t bytes = 0;
    };

    void run() override;
    bool receive (uint8_t* destination, size_t numberOfBytes, ConnectionIo::Clock::time_point deadline);
    bool writeTextFrame (const QueuedText& queued);
    bool writeWithinTime (const void* bytes, size_t numberOfBytes);
    void fail();
    void shutDownSocket();

    std::shared_ptr<juce::StreamingSocket> socket;
    const int socketHandle;
    const int frameTimeoutMilliseconds;
    const int writeTimeoutMilliseconds;
    std::vector<uint8_t> payload; // the frame being read, on the connection thread only

    // What one read brought beyond the bytes asked for: a frame's header, key and payload
    // usually arrive together, and one read of them all costs one system call instead of four.
    // On the connection thread only.
    std::array<uint8_t, 4096> received {};
    size_t receivedStart = 0;
    size_t receivedEnd = 0;

    juce::CriticalSection sendLock;
    juce::CriticalSection queueLock;
    juce::WaitableEvent wakeEvent;
    std::deque<QueuedText> queue;
    size_t queuedBytes = 0;
    std::atomic<bool> failed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebSocketSession)
};
} // namespace corvanta::web
