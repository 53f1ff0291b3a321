#include "WebSocketSession.h"

#include "ConnectionIo.h"
#include "Sha1.h"
#include "core/Utf8Text.h"
#include "platform/SocketIo.h"

namespace corvanta::web
{
namespace
{
const char* const handshakeGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int idleWriterWaitMilliseconds = 250;
constexpr int writerStopMilliseconds = 1000;
constexpr size_t smallFrameBytes = 4096;

bool isControlOpcode (int opcode) noexcept
{
    return (opcode & 0x08) != 0;
}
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

WebSocketSession::WebSocketSession (std::shared_ptr<juce::StreamingSocket> connectionSocket, int frameTimeout)
    : juce::Thread ("Corvanta WebSocket writer"),
      socket (std::move (connectionSocket)),
      socketHandle (socket != nullptr ? socket->getRawSocketHandle() : -1),
      frameTimeoutMilliseconds (frameTimeout)
{
}

WebSocketSession::~WebSocketSession()
{
    stop();
}

int WebSocketSession::writeFrameHeader (uint8_t firstByte, uint64_t payloadBytes, uint8_t (&header)[10]) noexcept
{
    header[0] = firstByte;

    if (payloadBytes <= 125)
    {
        header[1] = (uint8_t) payloadBytes;
        return 2;
    }

    if (payloadBytes <= 65535)
    {
        header[1] = 126;
        header[2] = (uint8_t) (payloadBytes >> 8);
        header[3] = (uint8_t) payloadBytes;
        return 4;
    }

    header[1] = 127;

    for (int i = 0; i < 8; ++i)
        header[2 + i] = (uint8_t) (payloadBytes >> (56 - 8 * i));

    return 10;
}

bool WebSocketSession::readExact (void* destination, size_t numberOfBytes, bool withinFrameTime)
{
    return ConnectionIo::receiveExact (socketHandle, destination, numberOfBytes,
                                       withinFrameTime ? frameDeadline : ConnectionIo::noDeadline());
}

bool WebSocketSession::readMessage (juce::String& text)
{
    text.clear();

    uint8_t header[2];

    // A page may stay quiet for as long as it likes; a frame it has begun must arrive in time.
    if (! readExact (header, 1, false))
        return false;

    frameDeadline = ConnectionIo::deadlineAfter (frameTimeoutMilliseconds);

    if (! readExact (header + 1, 1, true))
        return false;

    const bool isFinal = (header[0] & 0x80) != 0;
    const int opcode = header[0] & 0x0f;
    const bool isMasked = (header[1] & 0x80) != 0;
    uint64_t length = header[1] & 0x7f;

    if (length == 126)
    {
        uint8_t extended[2];

        if (! readExact (extended, 2, true))
            return false;

        length = ((uint64_t) extended[0] << 8) | extended[1];
    }
    else if (length == 127)
    {
        uint8_t extended[8];

        if (! readExact (extended, 8, true))
            return false;

        length = 0;

        for (auto byte : extended)
            length = (length << 8) | byte;
    }

    if (length > maximumFramePayloadBytes || ! isMasked)
        return false;

    if (isControlOpcode (opcode) && (! isFinal || length > maximumControlPayloadBytes))
        return false;

    uint8_t mask[4];
    uint8_t payload[maximumFramePayloadBytes];

    if (! readExact (mask, 4, true))
        return false;

    if (length > 0 && ! readExact (payload, (size_t) length, true))
        return false;

    for (size_t i = 0; i < (size_t) length; ++i)
        payload[i] ^= mask[i % 4];

    switch (opcode)
    {
        case closeFrame:
            sendControlFrame (closeFrame, payload, (size_t) length);
            return false;

        case pingFrame:
            sendControlFrame (pongFrame, payload, (size_t) length);
            return true;

        case textFrame:
            text = core::decodeUtf8WithReplacement (payload, (size_t) length);
            return true;

        default:
            return true;
    }
}

bool WebSocketSession::sendControlFrame (int opcode, const void* payload, size_t payloadBytes)
{
    if (payloadBytes > maximumControlPayloadBytes)
        return false;

    uint8_t frame[2 + maximumControlPayloadBytes];
    frame[0] = (uint8_t) (0x80 | (opcode & 0x0f));
    frame[1] = (uint8_t) payloadBytes;

    if (payloadBytes > 0)
        std::memcpy (frame + 2, payload, payloadBytes);

    const juce::ScopedLock sending (sendLock);
    return ConnectionIo::sendAll (socketHandle, frame, 2 + payloadBytes, ConnectionIo::noDeadline());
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
    uint8_t header[10];
    const auto headerBytes = (size_t) writeFrameHeader (0x81, queued.bytes, header);

    const juce::ScopedLock sending (sendLock);

    // Most pushes are a few hundred bytes: one write (one packet, one system call) costs
    // less than copying them behind the header. Large texts go out without a copy.
    if (queued.bytes <= smallFrameBytes)
    {
        uint8_t frame[sizeof (header) + smallFrameBytes];
        std::memcpy (frame, header, headerBytes);
        std::memcpy (frame + headerBytes, queued.text.toRawUTF8(), queued.bytes);
        return ConnectionIo::sendAll (socketHandle, frame, headerBytes + queued.bytes, ConnectionIo::noDeadline());
    }

    return ConnectionIo::sendAll (socketHandle, header, headerBytes, ConnectionIo::noDeadline())
        && ConnectionIo::sendAll (socketHandle, queued.text.toRawUTF8(), queued.bytes, ConnectionIo::noDeadline());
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

        if (! writeTextFrame (next))
        {
            failed = true;
            shutDownSocket();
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
