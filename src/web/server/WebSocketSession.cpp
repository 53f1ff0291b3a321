/*
 * Runs the server end of one WebSocket connection. The handshake helpers build the 101 reply from
 * the request's key. readMessage pulls one client frame through receive, a read-ahead buffer over
 * the socket, and answers close and ping frames itself. All senders share the socket under
 * outputLock. sendFrame writes directly when the socket is idle and otherwise queues; run, the
 * writer thread, drains the queue. sendControlFrame waits its turn and then goes ahead of queued
 * frames. A failed write goes through failWhileLocked, which marks the session failed and shuts
 * the socket down; stop ends the writer and empties the queue.
 */
#include "WebSocketSession.h"

#include "ConnectionIo.h"
#include "Sha1.h"
#include "core/Utf8Text.h"
#include "platform/SocketIo.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace corvanta::web
{
namespace
{
const char* const handshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int writerStopMilliseconds = 1000;

// Client frames may carry at most maximumFramePayloadBytes (4096), must be masked, and have their
// control frames checked.
const WebSocketFrameCodec::ReadRules clientFrameRules { WebSocketSession::maximumFramePayloadBytes, true, true };
} // namespace

juce::String makeWebSocketAcceptValue (const juce::String& key)
{
    // The key and the fixed string are hashed as UTF-8 bytes, and the 20-byte digest is
    // Base64-encoded.
    const auto keyAndGuid = key + handshakeGuid;
    const auto digest = sha1Digest (keyAndGuid.toRawUTF8(), keyAndGuid.getNumBytesAsUTF8());
    return juce::Base64::toBase64 (digest.data(), digest.size());
}

juce::String makeWebSocketHandshakeResponse (const HttpRequest& request)
{
    return "HTTP/1.1 101 Switching Protocols\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Accept: "
         + makeWebSocketAcceptValue (findHeaderValue (request.headers, "Sec-WebSocket-Key"))
         + "\r\n\r\n";
}

// The raw handle is taken once, as -1 when there is no socket, and every socket call below goes
// through it.
WebSocketSession::WebSocketSession (std::shared_ptr<juce::StreamingSocket> connectionSocket, int frameTimeout, int writeTimeout)
    : juce::Thread ("Corvanta WebSocket writer"),
      socket (std::move (connectionSocket)),
      socketHandle (socket != nullptr ? socket->getRawSocketHandle() : -1),
      frameTimeoutMilliseconds (frameTimeout),
      writeTimeoutMilliseconds (writeTimeout)
{
}

WebSocketSession::~WebSocketSession()
{
    // Stops the writer thread before members it uses are destroyed.
    stop();
}

bool WebSocketSession::readMessage (juce::String& text)
{
    text.clear();

    // A page may stay quiet for as long as it likes; a frame it has begun must arrive in time.
    auto frameDeadline = ConnectionIo::noDeadline();

    // frameDeadline is captured by reference, so it persists across the several calls readFrame
    // makes. The first byte of a frame waits without limit, and its arrival starts the
    // frameTimeout clock for every later byte of that frame, payload included.
    const auto read = [this, &frameDeadline] (void* destination, size_t numberOfBytes)
    {
        auto* bytes = static_cast<uint8_t*> (destination);

        if (frameDeadline == ConnectionIo::noDeadline())
        {
            if (! receive (bytes, 1, frameDeadline))
                return false;

            frameDeadline = ConnectionIo::deadlineAfter (frameTimeoutMilliseconds);
            ++bytes;
            --numberOfBytes;
        }

        return receive (bytes, numberOfBytes, frameDeadline);
    };

    WebSocketFrameCodec::Header header;

    // Both a read failure and a refused header end the session. The payload member is reused from
    // frame to frame.
    if (WebSocketFrameCodec::readFrame (read, clientFrameRules, header, payload) != WebSocketFrameCodec::ReadResult::frame)
        return false;

    // Only this thread counts: a plain store, no locked instruction on every frame.
    framesReceived.store (framesReceived.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    switch (header.opcode)
    {
        case WebSocketFrameCodec::closeFrame:
            // The close payload is echoed back, and the session ends whether or not that reply was
            // written.
            sendControlFrame (WebSocketFrameCodec::closeFrame, payload.data(), payload.size());
            return false;

        case WebSocketFrameCodec::pingFrame:
            // A pong that cannot be written ends the session as well.
            return sendControlFrame (WebSocketFrameCodec::pongFrame, payload.data(), payload.size());

        case WebSocketFrameCodec::textFrame:
            text = core::decodeUtf8WithReplacement (payload.data(), payload.size());
            return true;

        // Binary, continuation and pong frames leave text empty and keep the session.
        default:
            return true;
    }
}

bool WebSocketSession::receive (uint8_t* destination, size_t numberOfBytes, ConnectionIo::Clock::time_point deadline)
{
    while (numberOfBytes > 0)
    {
        // Buffered bytes from an earlier read are used first.
        if (receivedStart < receivedEnd)
        {
            const auto taken = std::min (numberOfBytes, receivedEnd - receivedStart);
            std::memcpy (destination, received.data() + receivedStart, taken);
            receivedStart += taken;
            destination += taken;
            numberOfBytes -= taken;
            continue;
        }

        // A large payload goes straight to where it belongs.
        if (numberOfBytes >= received.size())
            return ConnectionIo::receiveExact (socketHandle, destination, numberOfBytes, deadline);

        // Between messages a page is most likely quiet: waiting first saves a read that would
        // find nothing. A wait that ends without bytes is followed by the usual read and wait.
        if (deadline == ConnectionIo::noDeadline()
            && platform::waitForSocket (socketHandle, true, ConnectionIo::defaultStepMilliseconds) == platform::SocketReadiness::failed)
            return false;

        // The buffer is empty here, so filling restarts at 0. A short read is copied out on the
        // next pass and the loop reads again. A count of 0 makes the whole receive fail.
        receivedStart = 0;
        receivedEnd = ConnectionIo::receiveSome (socketHandle, received.data(), received.size(), deadline);

        if (receivedEnd == 0)
            return false;
    }

    return true;
}

WebSocketSession::EncodedFrame WebSocketSession::encodeFrame (int opcode, const void* framePayload, size_t payloadBytes)
{
    uint8_t header[WebSocketFrameCodec::largestHeaderBytes];
    // FIN is always set, because the session never splits what it sends, and a server frame
    // carries no masking key.
    const auto headerBytes = WebSocketFrameCodec::writeHeader ((uint8_t) (0x80 | (opcode & 0x0f)), payloadBytes, nullptr, header);

    // Header and payload side by side: a frame leaves in one write, and so as one packet.
    auto frame = std::make_shared<std::vector<uint8_t>> (headerBytes + payloadBytes);
    std::memcpy (frame->data(), header, headerBytes);

    if (payloadBytes > 0)
        std::memcpy (frame->data() + headerBytes, framePayload, payloadBytes);

    return frame;
}

WebSocketSession::EncodedFrame WebSocketSession::encodeTextFrame (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();

    // Example: a 300000-byte UTF-8 text exceeds 262144 and gets no frame, so sendText returns
    // false without failing the session.
    if (bytes > maximumTextBytes)
        return nullptr;

    return encodeFrame (WebSocketFrameCodec::textFrame, text.toRawUTF8(), bytes);
}

bool WebSocketSession::sendText (const juce::String& text)
{
    return sendEncodedFrame (encodeTextFrame (text));
}

bool WebSocketSession::sendEncodedFrame (const EncodedFrame& frame)
{
    return frame != nullptr && sendFrame (frame);
}

bool WebSocketSession::sendPing()
{
    // Encoded once and shared by every session, since a ping carries no payload.
    static const auto ping = encodeFrame (WebSocketFrameCodec::pingFrame, nullptr, 0);
    return sendFrame (ping);
}

bool WebSocketSession::sendFrame (const EncodedFrame& bytes)
{
    OutgoingFrame frame { bytes };
    const std::lock_guard<std::mutex> lock (outputLock);

    if (stopping || failed)
        return false;

    // The direct write happens while the lock is held and uses non-blocking sends. No other write
    // can start in between, so frame order is kept.
    if (! writing && queue.empty())
    {
        switch (writeAvailable (frame))
        {
            case WriteProgress::complete:
                return true;

            case WriteProgress::failed:
                failWhileLocked();
                return false;

            // The frame falls through to the queue with its sent count kept, so the writer resumes
            // mid-frame.
            case WriteProgress::wouldBlock:
                break;
        }
    }
    else if (queuedBytes + frame.size() > maximumQueuedBytes)
    {
        // A page that has stopped reading is treated as gone, rather than holding memory without bound.
        failWhileLocked();
        return false;
    }

    // Whatever did not go at once, the rest of a frame begun included, is the writer's, in order.
    queuedBytes += frame.size();
    queue.push_back (std::move (frame));
    outputChanged.notify_all();
    return true;
}

WebSocketSession::WriteProgress WebSocketSession::writeAvailable (OutgoingFrame& frame) const
{
    while (frame.sent < frame.size())
    {
        // Each send is capped at INT_MAX because the platform call takes an int count; the loop
        // sends the rest.
        const auto count = std::min (frame.size() - frame.sent, (size_t) INT_MAX);
        const auto moved = platform::sendAvailable (socketHandle, frame.bytes->data() + frame.sent, (int) count);

        if (moved.status != platform::SocketTransfer::transferred)
            return moved.status == platform::SocketTransfer::wouldBlock ? WriteProgress::wouldBlock : WriteProgress::failed;

        frame.sent += (size_t) moved.bytes;
    }

    return WriteProgress::complete;
}

bool WebSocketSession::writeWithinTime (OutgoingFrame& frame) const
{
    // One deadline covers the whole frame, not each wait. A peer taking a few bytes at a time
    // therefore cannot stretch it past writeTimeoutMilliseconds.
    const auto deadline = ConnectionIo::deadlineAfter (writeTimeoutMilliseconds);

    for (;;)
    {
        switch (writeAvailable (frame))
        {
            case WriteProgress::complete:
                return true;

            case WriteProgress::failed:
                return false;

            case WriteProgress::wouldBlock:
                if (! ConnectionIo::waitForNextTry (socketHandle, false, deadline))
                    return false;

                break;
        }
    }
}

bool WebSocketSession::sendControlFrame (int opcode, const void* controlPayload, size_t payloadBytes)
{
    // Control payloads above 125 bytes are refused before anything is encoded or locked.
    if (payloadBytes > WebSocketFrameCodec::largestControlPayload || failed)
        return false;

    OutgoingFrame frame { encodeFrame (opcode, controlPayload, payloadBytes) };
    std::unique_lock<std::mutex> lock (outputLock);
    // Waits only for a timed write by the writer thread or another control frame. sendFrame's
    // direct write runs entirely under the lock, so it is never seen in progress here.
    outputChanged.wait (lock, [this] { return ! writing || stopping || failed; });

    if (stopping || failed)
        return false;

    // A frame already begun is finished first; the control frame goes before the rest.
    std::optional<OutgoingFrame> begun;

    // A partly sent front frame must be completed first, or the control frame's bytes would land
    // inside it.
    if (! queue.empty() && queue.front().sent > 0)
    {
        begun.emplace (std::move (queue.front()));
        queue.pop_front();
        queuedBytes -= begun->size();
    }

    // While the lock is released, writing makes run wait and makes sendFrame queue instead of
    // writing directly.
    writing = true;
    lock.unlock();

    // The begun frame goes first and the control frame only if it succeeded. A missing begun frame
    // counts as done.
    const auto written = (! begun.has_value() || writeWithinTime (*begun)) && writeWithinTime (frame);

    lock.lock();
    writing = false;
    outputChanged.notify_all();

    // Part of a frame may be on the wire: nothing written after it could be read.
    if (! written)
        failWhileLocked();

    return written;
}

void WebSocketSession::run()
{
    std::unique_lock<std::mutex> lock (outputLock);

    for (;;)
    {
        // Wakes for a queued frame only when no control frame is mid-write.
        outputChanged.wait (lock, [this] { return stopping || failed || (! writing && ! queue.empty()); });

        if (stopping || failed)
            return;

        auto next = std::move (queue.front());
        queue.pop_front();
        queuedBytes -= next.size();
        writing = true;
        lock.unlock();

        // The write runs without the lock, so senders can keep queueing while the peer is slow.
        const auto written = writeWithinTime (next);

        lock.lock();
        writing = false;
        outputChanged.notify_all();

        if (! written)
        {
            failWhileLocked();
            return;
        }
    }
}

void WebSocketSession::failWhileLocked()
{
    // failed is atomic, so hasFailed and sendControlFrame's first check can read it without the
    // lock.
    failed = true;
    shutDownSocket();
    outputChanged.notify_all();
}

void WebSocketSession::end()
{
    const std::lock_guard<std::mutex> lock (outputLock);
    failWhileLocked();
}

void WebSocketSession::shutDownSocket()
{
    platform::shutDownSocket (socketHandle, false);
}

void WebSocketSession::stop()
{
    {
        // Taken so that no thread queues or writes a frame once the queue below is emptied.
        const std::lock_guard<std::mutex> lock (outputLock);
        stopping = true;
        outputChanged.notify_all();
    }

    // stopThread then waits up to writerStopMilliseconds (1000) for run to return.
    signalThreadShouldExit();
    shutDownSocket();
    stopThread (writerStopMilliseconds);

    const std::lock_guard<std::mutex> lock (outputLock);
    // Emptied after the writer has stopped, so nothing else is taking from the queue. Frames never
    // written are dropped.
    queue.clear();
    queuedBytes = 0;
}
} // namespace corvanta::web
