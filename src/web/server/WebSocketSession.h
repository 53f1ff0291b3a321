#pragma once

#include "ConnectionIo.h"
#include "HttpRequest.h"
#include "WebSocketFrameCodec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace corvanta::web
{
/** The 101 reply that accepts a WebSocket upgrade request (RFC 6455, section 4.2.2). */
juce::String makeWebSocketHandshakeResponse (const HttpRequest& request);

/** The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key. */
juce::String makeWebSocketAcceptValue (const juce::String& key);

/** The server side of one page's WebSocket connection.

    The connection thread reads frames with readMessage. Any thread sends texts with sendText:
    the calling thread writes the frame itself whenever the socket takes it whole at once and
    nothing is waiting before it, so a push costs no thread hand-off. A frame that would wait
    (a slow page, or one that stopped reading) goes to the session's queue, and only then does
    the session's writer thread send it, so a push never waits for a slow page and one page's
    frames never overtake each other. The session shares ownership of the connection's socket,
    so a broadcast that still holds the session after its connection has ended never touches a
    closed socket; the session only shuts the socket down, and whoever lets go of it last
    closes it.
*/
class WebSocketSession : public juce::Thread
{
public:
    static constexpr size_t maximumFramePayloadBytes = 4096;
    static constexpr size_t maximumTextBytes = 262144;
    static constexpr size_t maximumQueuedBytes = 1048576;

    /** frameTimeoutMilliseconds: once the first byte of a frame has arrived, the rest must
        follow within this time; between frames there is no limit. writeTimeoutMilliseconds:
        every frame that has to wait for the peer, text or control, must be taken within this
        time, or the session ends.
    */
    WebSocketSession (std::shared_ptr<juce::StreamingSocket> socket, int frameTimeoutMilliseconds = 10000,
                      int writeTimeoutMilliseconds = 10000);
    ~WebSocketSession() override;

    /** Reads one client frame. False when the session must end; otherwise true, with the
        text of a text frame or an empty text for every other frame.
    */
    bool readMessage (juce::String& text);

    /** A whole frame, header and payload, as it goes on the wire; shared, so that a push to
        many pages is encoded once and the same bytes are written to each. */
    using EncodedFrame = std::shared_ptr<const std::vector<uint8_t>>;

    /** The unmasked text frame a server sends; null when the text is longer than a session
        sends (maximumTextBytes). */
    static EncodedFrame encodeTextFrame (const juce::String& text);

    /** Sends a text as one frame, at once when the socket takes it, else through the queue;
        false when it is too long, the session has failed or is stopping, or the queue would
        overflow (which ends the session). Never waits for the peer.
    */
    bool sendText (const juce::String& text);

    /** sendText for a frame already encoded (encodeTextFrame). */
    bool sendEncodedFrame (const EncodedFrame& frame);

    /** Sends an empty ping after whatever is already on its way, never waiting for the peer;
        a page that is there answers it, which getFramesReceived shows.
    */
    bool sendPing();

    /** Writes one control frame before any queued text (but never inside a frame that has
        begun); a write that fails or runs out of time ends the session. Waits for the peer.
    */
    bool sendControlFrame (int opcode, const void* payload, size_t payloadBytes);

    /** How many whole frames of any kind have been read from the page so far. */
    juce::uint64 getFramesReceived() const noexcept { return framesReceived.load (std::memory_order_relaxed); }

    /** Ends the session from any thread: the socket is shut down, so the connection thread's
        next read fails and it removes the session as for any other end.
    */
    void end();

    /** Ends the writer and shuts the socket down; the queue is emptied. */
    void stop();

    bool hasFailed() const noexcept { return failed; }

private:
    /** A frame to be written; sent counts its bytes already on the wire. */
    struct OutgoingFrame
    {
        size_t size() const noexcept { return bytes->size(); }

        EncodedFrame bytes;
        size_t sent = 0;
    };

    enum class WriteProgress
    {
        complete,
        wouldBlock,
        failed
    };

    void run() override;
    bool receive (uint8_t* destination, size_t numberOfBytes, ConnectionIo::Clock::time_point deadline);
    static EncodedFrame encodeFrame (int opcode, const void* payload, size_t payloadBytes);
    bool sendFrame (const EncodedFrame& frame);
    WriteProgress writeAvailable (OutgoingFrame& frame) const;
    bool writeWithinTime (OutgoingFrame& frame) const;
    void failWhileLocked();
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
    std::atomic<juce::uint64> framesReceived { 0 };

    // Guards the queue and who may write to the socket. A thread that finds the socket free
    // (no one writing, nothing queued) writes without waiting while it holds the lock; a
    // thread that must wait for the peer (the writer, or a control frame) marks the socket
    // as being written and waits without the lock, so that other threads only queue behind
    // it. The front of the queue may be a frame partly written, whose rest must come next.
    std::mutex outputLock;
    std::condition_variable outputChanged;
    std::deque<OutgoingFrame> queue;
    size_t queuedBytes = 0;
    bool writing = false;
    bool stopping = false;
    std::atomic<bool> failed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebSocketSession)
};
} // namespace corvanta::web
