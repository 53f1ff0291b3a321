#include "WebSocketSession.h"

#include "ConnectionIo.h"
#include "Sha1.h"
#include "core/Utf8Text.h"
#include "platform/SocketIo.h"

#include <algorithm>
#include <cstring>

namespace corvanta::web
{
namespace
{
const char* const handshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int idleWriterWaitMilliseconds = 250;
constexpr int writerStopMilliseconds = 1000;
constexpr size_t smallFrameBytes = 4096;

const WebSocketFrameCodec::ReadRules clientFrameRules { WebSocketSession::maximumFramePayloadBytes, true, true };
} // namespace

juce::String makeWebSocketAcceptValue (const juce::String& key)
{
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
    stop();
}

bool WebSocketSession::readMessage (juce::String& text)
{
    text.clear();

    // A page may stay quiet for as long as it likes; a frame it has begun must arrive in time.
    auto frameDeadline = ConnectionIo::noDeadline();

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

    if (WebSocketFrameCodec::readFrame (read, clientFrameRules, header, payload) != WebSocketFrameCodec::ReadResult::frame)
        return false;

    switch (header.opcode)
    {
        case WebSocketFrameCodec::closeFrame:
            sendControlFrame (WebSocketFrameCodec::closeFrame, payload.data(), payload.size());
            return false;

        case WebSocketFrameCodec::pingFrame:
            return sendControlFrame (WebSocketFrameCodec::pongFrame, payload.data(), payload.size());

        case WebSocketFrameCodec::textFrame:
            text = core::decodeUtf8WithReplacement (payload.data(), payload.size());
            return true;

        default:
            return true;
    }
}

bool WebSocketSession::receive (uint8_t* destination, size_t numberOfBytes, ConnectionIo::Clock::time_point deadline)
{
    while (numberOfBytes > 0)
    {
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

        receivedStart = 0;
        receivedEnd = ConnectionIo::receiveSome (socketHandle, received.data(), received.size(), deadline);

        if (receivedEnd == 0)
            return false;
    }

    return true;
}

bool WebSocketSession::sendControlFrame (int opcode, const void* controlPayload, size_t payloadBytes)
{
    if (payloadBytes > WebSocketFrameCodec::largestControlPayload || failed)
        return false;

    uint8_t frame[WebSocketFrameCodec::largestHeaderBytes + WebSocketFrameCodec::largestControlPayload];
    uint8_t header[WebSocketFrameCodec::largestHeaderBytes];
    const auto headerBytes = WebSocketFrameCodec::writeHeader ((uint8_t) (0x80 | (opcode & 0x0f)), payloadBytes, nullptr, header);
    std::memcpy (frame, header, headerBytes);

    if (payloadBytes > 0)
        std::memcpy (frame + headerBytes, controlPayload, payloadBytes);

    const juce::ScopedLock sending (sendLock);

    if (writeWithinTime (frame, headerBytes + payloadBytes))
        return true;

    // Part of the frame may be on the wire: nothing written after it could be read.
    fail();
    return false;
}

bool WebSocketSession::writeWithinTime (const void* bytes, size_t numberOfBytes)
{
    return ConnectionIo::sendAll (socketHandle, bytes, numberOfBytes, ConnectionIo::deadlineAfter (writeTimeoutMilliseconds));
}

void WebSocketSession::fail()
{
    failed = true;
    shutDownSocket();
    wakeEvent.signal();
}

bool WebSocketSession::sendText (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();

    if (bytes > maximumTextBytes || failed)
        return false;

    {
        const juce::ScopedLock queueing (queueLock);

        if (threadShouldExit())
            return false;

        if (queuedBytes + bytes <= maximumQueuedBytes)
        {
            queue.push_back ({ text, bytes });
            queuedBytes += bytes;
            wakeEvent.signal();
            return true;
        }

        failed = true;
    }

    // A page that has stopped reading is treated as gone, rather than holding memory without bound.
    shutDownSocket();
    wakeEvent.signal();
    return false;
}

bool WebSocketSession::writeTextFrame (const QueuedText& queued)
{
    uint8_t header[WebSocketFrameCodec::largestHeaderBytes];
    const auto headerBytes = WebSocketFrameCodec::writeHeader (0x81, queued.bytes, nullptr, header);

    const juce::ScopedLock sending (sendLock);

    // Most pushes are a few hundred bytes: one write (one packet, one system call) costs
    // less than copying them behind the header. Large texts go out without a copy.
    if (queued.bytes <= smallFrameBytes)
    {
        uint8_t frame[sizeof (header) + smallFrameBytes];
        std::memcpy (frame, header, headerBytes);
        std::memcpy (frame + headerBytes, queued.text.toRawUTF8(), queued.bytes);
        return writeWithinTime (frame, headerBytes + queued.bytes);
    }

    return writeWithinTime (header, headerBytes) && writeWithinTime (queued.text.toRawUTF8(), queued.bytes);
}

void WebSocketSession::run()
{
    while (! threadShouldExit())
    {
        QueuedText next;
        bool haveText = false;

        {
            const juce::ScopedLock queueing (queueLock);

            if (! queue.empty())
            {
                next = std::move (queue.front());
                queue.pop_front();
                queuedBytes -= next.bytes;
                haveText = true;
            }
        }

        if (! haveText)
        {
            wakeEvent.wait (idleWriterWaitMilliseconds);
            continue;
        }

        if (failed || ! writeTextFrame (next))
        {
            fail();
            return;
        }
    }
}

void WebSocketSession::shutDownSocket()
{
    platform::shutDownSocket (socketHandle, false);
}

void WebSocketSession::stop()
{
    {
        // Taken so that no sendText slips a text in after the queue below is emptied.
        const juce::ScopedLock queueing (queueLock);
        signalThreadShouldExit();
    }

    wakeEvent.signal();
    shutDownSocket();
    stopThread (writerStopMilliseconds);

    const juce::ScopedLock queueing (queueLock);
    queue.clear();
    queuedBytes = 0;
}
} // namespace corvanta::web
