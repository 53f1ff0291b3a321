#include "FakeArranger.h"

#include "platform/SocketIo.h"


namespace corvanta::test
{
namespace
{
// The longest single wait on the listener, and again on the link, in one pass of the serving loop,
// so queued jobs run within a few slices.
constexpr int pollSliceMs = 10;
// A write that goes out in several parts gives up after this much total time, counted from its
// start.
constexpr int writeTimeoutMs = 5000;

// The clock behind every timestamp and deadline here; recorded times only compare with one
// another.
double now() { return juce::Time::getMillisecondCounterHiRes(); }

// The UTF-8 bytes without a terminating zero, so a text frame's payload length equals the byte
// count.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
} // namespace

// One accepted client socket and its parse state. index points into connections, so the record can
// still be stamped after the link is gone.
struct FakeArranger::Link
{
    std::unique_ptr<juce::StreamingSocket> socket;
    int index = 0;
    bool upgraded = false; // the upgrade request has been read
    juce::MemoryBlock pending; // bytes read but not yet parsed
};

FakeArranger::FakeArranger()
    : juce::Thread ("Fake arranger"),
      handshakeReply (makeSwitchingProtocolsReply())
{
    // Port 0 lets the system pick a free port; if binding fails, port stays 0.
    if (listener.createListener (0, "127.0.0.1"))
        port = listener.getBoundPort();

    // A client may connect as soon as this returns. On a busy machine a new thread can wait
    // for its first turn longer than the client's wait for the reply, so the fake is serving
    // before anyone is told its port.
    startThread();
    // Returns once run() has signalled, or after ten seconds if the thread never got going.
    serving.wait (10000);
}

FakeArranger::~FakeArranger()
{
    // The thread is stopped first so that no job or read touches the link while it is closed here;
    // closeLink then stamps the close time of the last connection.
    stopThread (5000);
    closeLink();
    listener.close();
}

juce::MemoryBlock FakeArranger::makeSwitchingProtocolsReply()
{
    // The accept key belongs to the fixed key the client sends on every attempt.
    return bytesOf ("HTTP/1.1 101 Switching Protocols\r\n"
                    "Upgrade: websocket\r\n"
                    "Connection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: JzHxxPJX3tcowOGUI/4AvJXUH5c=\r\n"
                    "\r\n");
}

//==============================================================================
void FakeArranger::stopListening()
{
    // perform hands the close to the serving thread, which is the one polling the listener.
    perform ([this] { listener.close(); });
}

bool FakeArranger::startListening()
{
    bool listening = false;
    // Binds the port chosen at construction again; this gives false if the port can no longer be
    // bound, or if the serving thread did not run the job within perform's five seconds.
    perform ([this, &listening] { listening = listener.createListener (port, "127.0.0.1"); });
    return listening;
}

void FakeArranger::setHandshakeReply (const juce::MemoryBlock& reply, bool closeAfterReply)
{
    const juce::ScopedLock lock (recordLock);
    // Used from the next upgrade request read. Silent mode is cleared so the new reply is actually
    // sent.
    handshakeReply = reply;
    closeAfterHandshakeReply = closeAfterReply;
    silentHandshake = false;
}

void FakeArranger::setHandshakeReply (const juce::String& reply, bool closeAfterReply)
{
    setHandshakeReply (bytesOf (reply), closeAfterReply);
}

void FakeArranger::setSilentHandshake()
{
    const juce::ScopedLock lock (recordLock);
    // The configured reply is kept, so a later setHandshakeReply or useSwitchingProtocolsReply
    // ends the silence.
    silentHandshake = true;
}

void FakeArranger::useSwitchingProtocolsReply()
{
    setHandshakeReply (makeSwitchingProtocolsReply());
}

void FakeArranger::setMessagesOnConnect (const juce::StringArray& messages)
{
    const juce::ScopedLock lock (recordLock);
    messagesOnConnect = messages;
}

void FakeArranger::setAnswerPings (bool shouldAnswer)
{
    const juce::ScopedLock lock (recordLock);
    answerPings = shouldAnswer;
}

void FakeArranger::setEchoRequests (bool shouldEcho)
{
    const juce::ScopedLock lock (recordLock);
    echoRequests = shouldEcho;
}

//==============================================================================
juce::MemoryBlock FakeArranger::encodeFrame (int opcode, const juce::MemoryBlock& payload, const FrameShape& shape)
{
    // A declared length lets a test write a header that disagrees with the bytes that follow, e.g.
    // declaredLength 1000 in front of a 3-byte payload.
    const auto length = shape.useDeclaredLength ? shape.declaredLength : (juce::uint64) payload.getSize();
    const juce::uint8 maskBit = shape.masked ? 0x80 : 0;

    juce::MemoryOutputStream out;
    // FIN goes in the top bit and the opcode in the low four bits; higher opcode bits are dropped,
    // so 0x1a is written as 0xa.
    out.writeByte ((char) ((shape.fin ? 0x80 : 0) | (opcode & 0x0f)));

    auto form = shape.lengthForm;

    // shortest picks by size: up to 125 fits in one byte, up to 65535 uses the 126 marker plus two
    // bytes, anything larger uses 127 plus eight bytes. An explicit form is kept even when a
    // shorter one fits, e.g. a 5-byte payload with sixteenBit gives 7E 00 05.
    if (form == LengthForm::shortest)
        form = length <= 125 ? LengthForm::shortest : (length <= 65535 ? LengthForm::sixteenBit : LengthForm::sixtyFourBit);

    if (form == LengthForm::shortest)
    {
        out.writeByte ((char) (maskBit | (juce::uint8) length));
    }
    else if (form == LengthForm::sixteenBit)
    {
        out.writeByte ((char) (maskBit | 126));
        // The cast keeps the low 16 bits, written big-endian.
        out.writeShortBigEndian ((short) length);
    }
    else
    {
        out.writeByte ((char) (maskBit | 127));
        out.writeInt64BigEndian ((juce::int64) length);
    }

    // A fixed masking key, used whenever masked is set; payload byte i is XORed with key[i % 4],
    // so byte 5 goes with 0x34.
    const juce::uint8 key[4] { 0x12, 0x34, 0x56, 0x78 };

    if (shape.masked)
        out.write (key, 4);

    const auto* bytes = static_cast<const juce::uint8*> (payload.getData());

    // The payload is written in full, whatever length the header declared.
    for (size_t i = 0; i < payload.getSize(); ++i)
        out.writeByte ((char) (shape.masked ? bytes[i] ^ key[i % 4] : bytes[i]));

    return out.getMemoryBlock();
}

juce::MemoryBlock FakeArranger::encodeFrame (int opcode, const juce::MemoryBlock& payload)
{
    return encodeFrame (opcode, payload, FrameShape());
}

bool FakeArranger::sendFrame (int opcode, const juce::MemoryBlock& payload)
{
    return sendFrame (opcode, payload, FrameShape());
}

bool FakeArranger::sendRaw (const juce::MemoryBlock& bytes)
{
    return writeToLink (bytes.getData(), bytes.getSize());
}

bool FakeArranger::sendFrame (int opcode, const juce::MemoryBlock& payload, const FrameShape& shape)
{
    return sendRaw (encodeFrame (opcode, payload, shape));
}

bool FakeArranger::sendText (const juce::String& text)
{
    return sendFrame (opcodeText, bytesOf (text));
}

bool FakeArranger::sendPing (const juce::MemoryBlock& payload)
{
    return sendFrame (opcodePing, payload);
}

bool FakeArranger::sendPong (const juce::MemoryBlock& payload)
{
    return sendFrame (opcodePong, payload);
}

bool FakeArranger::sendClose()
{
    return sendFrame (opcodeClose, {});
}

void FakeArranger::dropConnection()
{
    // Run on the serving thread, which also reads from the link, so the socket is not closed under
    // a read in progress.
    perform ([this] { closeLink(); });
}

bool FakeArranger::writeToLink (const void* data, size_t size)
{
    // Holding linkLock for the whole write keeps closeLink from taking the link away mid-write,
    // and keeps writes from several threads from interleaving.
    const juce::ScopedLock lock (linkLock);

    if (link == nullptr || ! link->socket->isConnected())
        return false;

    // The fake's reads leave the socket non-blocking, so a large write may go out in parts.
    const auto* bytes = static_cast<const char*> (data);
    const auto deadline = now() + writeTimeoutMs;
    size_t written = 0;

    while (written < size)
    {
        // Not the socket's own wait: the fake's thread may hold its lock while reading.
        const auto readiness = platform::waitForSocket (link->socket->getRawSocketHandle(), false, 100);

        // Fails on the overall deadline or on a socket error; a 100 ms timeout only retries.
        if (now() > deadline || readiness == platform::SocketReadiness::failed)
            return false;

        if (readiness == platform::SocketReadiness::timedOut)
            continue;

        const auto result = link->socket->write (bytes + written, (int) (size - written));

        // A result of zero or less counts as a failed link, and bytes already sent stay sent.
        if (result <= 0)
            return false;

        written += (size_t) result;
    }

    return true;
}

//==============================================================================
int FakeArranger::getConnectionCount() const
{
    const juce::ScopedLock lock (recordLock);
    return (int) connections.size();
}

FakeArranger::Connection FakeArranger::getConnection (int index) const
{
    const juce::ScopedLock lock (recordLock);
    // An index out of range gives a default Connection with every time at 0, so waiting on a
    // connection not yet accepted keeps waiting.
    return juce::isPositiveAndBelow (index, (int) connections.size()) ? connections[(size_t) index] : Connection();
}

bool FakeArranger::hasOpenConnection() const
{
    const juce::ScopedLock lock (linkLock);
    // True from accept until closeLink, including before the handshake has finished.
    return link != nullptr;
}

std::vector<FakeArranger::ReceivedFrame> FakeArranger::getFrames() const
{
    const juce::ScopedLock lock (recordLock);
    return frames;
}

std::vector<FakeArranger::ReceivedFrame> FakeArranger::getFrames (int opcode, int connection) const
{
    std::vector<ReceivedFrame> matching;

    // Filters a copy taken under the lock; connection -1 matches every connection.
    for (auto& frame : getFrames())
        if (frame.opcode == opcode && (connection < 0 || frame.connection == connection))
            matching.push_back (frame);

    return matching;
}

bool FakeArranger::waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = now() + timeoutMs;

    // Polls every 2 ms. At the deadline the condition is checked once more, so one that became
    // true during the last sleep still counts.
    while (! condition())
    {
        if (now() > deadline)
            return condition();

        juce::Thread::sleep (2);
    }

    return true;
}

bool FakeArranger::waitForConnectionCount (int count, int timeoutMs)
{
    // Uses >=, so it also holds when more connections arrived than were asked for.
    return waitUntil ([this, count] { return getConnectionCount() >= count; }, timeoutMs);
}

bool FakeArranger::waitForClose (int connection, int timeoutMs)
{
    // closedAtMs stays 0 until closeLink stamps it.
    return waitUntil ([this, connection] { return getConnection (connection).closedAtMs > 0.0; }, timeoutMs);
}

bool FakeArranger::waitForFrameCount (int opcode, int count, int timeoutMs, int connection)
{
    return waitUntil ([this, opcode, count, connection] { return (int) getFrames (opcode, connection).size() >= count; }, timeoutMs);
}

//==============================================================================
void FakeArranger::perform (std::function<void()> job)
{
    // Shared with the queued job so it outlives this call. After the five-second timeout the
    // caller goes on, and the job may still run later.
    auto done = std::make_shared<juce::WaitableEvent>();

    {
        const juce::ScopedLock lock (jobLock);
        jobs.push_back ([job = std::move (job), done]
                        {
                            job();
                            done->signal();
                        });
    }

    done->wait (5000);
}

// Each job runs after jobLock is released, so a job queued meanwhile does not block; it is run in
// this same pass.
void FakeArranger::runPendingJobs()
{
    for (;;)
    {
        std::function<void()> job;

        {
            const juce::ScopedLock lock (jobLock);

            if (jobs.empty())
                return;

            job = std::move (jobs.front());
            jobs.pop_front();
        }

        job();
    }
}

void FakeArranger::run()
{
    // Lets the constructor return, now that the loop is about to run.
    serving.signal();

    while (! threadShouldExit())
    {
        runPendingJobs();

        bool waited = false;

        // True only while listening, so after stopListening the loop skips accepting.
        if (listener.isConnected())
        {
            const auto ready = listener.waitUntilReady (true, pollSliceMs);

            // 1 means a client is waiting. A negative result means an error and does not count as
            // having waited, so the loop sleeps instead of spinning.
            if (ready == 1)
                acceptConnection();

            waited = ready >= 0;
        }

        bool hasLink = false;

        {
            const juce::ScopedLock lock (linkLock);
            hasLink = link != nullptr;
        }

        if (hasLink)
        {
            // This read itself waits up to one slice, so no extra sleep is needed.
            readFromLink();
            waited = true;
        }

        if (! waited)
            juce::Thread::sleep (pollSliceMs);
    }

    // Runs the jobs queued before the exit request, so their perform callers are not left waiting
    // out the timeout.
    runPendingJobs();
}

void FakeArranger::acceptConnection()
{
    // Should return at once, as readiness was reported; a null socket means the accept failed, and
    // nothing is recorded.
    std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());

    if (socket == nullptr)
        return;

    // One client link at a time, as the arranger serves the companion.
    closeLink();

    int index = 0;

    {
        // The record exists before the link does, so handleRequestBytes and closeLink can index it
        // through link->index.
        const juce::ScopedLock lock (recordLock);
        index = (int) connections.size();
        Connection record;
        record.acceptedAtMs = now();
        connections.push_back (record);
    }

    auto newLink = std::make_unique<Link>();
    newLink->socket = std::move (socket);
    newLink->index = index;

    const juce::ScopedLock lock (linkLock);
    // Published last, under linkLock, so writers on the test thread see either no link or a
    // complete one.
    link = std::move (newLink);
}

void FakeArranger::readFromLink()
{
    juce::StreamingSocket* socket = nullptr;

    {
        const juce::ScopedLock lock (linkLock);
        // Only this thread replaces or clears link while it runs, and run() has just seen it set.
        socket = link->socket.get();
    }

    // 0 is a timeout with nothing to read; a negative result falls through as an error and closes
    // the link.
    const auto ready = socket->waitUntilReady (true, pollSliceMs);

    if (ready == 0)
        return;

    char buffer[65536];
    // Takes what is available without waiting to fill the buffer; 0 bytes means the peer closed.
    const auto bytesRead = ready > 0 ? socket->read (buffer, (int) sizeof (buffer), false) : -1;

    if (bytesRead <= 0)
    {
        closeLink();
        return;
    }

    // Partial requests or frames stay pending until the rest arrives.
    link->pending.append (buffer, (size_t) bytesRead);

    if (! link->upgraded)
        handleRequestBytes();

    // Both steps can run on one read: bytes behind the blank line, such as a first frame sent
    // right after the request, are parsed at once. The null check covers a link that closeAfter
    // has already cut.
    if (link != nullptr && link->upgraded)
        handleFrameBytes();
}

void FakeArranger::handleRequestBytes()
{
    const auto text = link->pending.toString();
    const auto end = text.indexOf ("\r\n\r\n");

    // Until the blank line arrives, the bytes wait.
    if (end < 0)
        return;

    // Adds 4 for the CRLFCRLF itself, e.g. an end at 120 gives a 124-byte request.
    const auto requestSize = (size_t) end + 4;
    const juce::MemoryBlock request (link->pending.getData(), requestSize);
    link->pending.removeSection (0, requestSize);
    // Set before any reply, so later bytes parse as frames even with a silent handshake.
    link->upgraded = true;

    juce::MemoryBlock reply;
    bool silent = false, closeAfter = false;
    juce::StringArray greetings;

    {
        // The settings are copied under the lock and used after it, so a test changing them
        // mid-reply does not affect this handshake.
        const juce::ScopedLock lock (recordLock);
        connections[(size_t) link->index].upgradeRequest = request;
        reply = handshakeReply;
        silent = silentHandshake;
        closeAfter = closeAfterHandshakeReply;
        greetings = messagesOnConnect;
    }

    if (silent)
        return;

    writeToLink (reply.getData(), reply.getSize());

    {
        const juce::ScopedLock lock (recordLock);
        connections[(size_t) link->index].repliedAtMs = now();
    }

    // With closeAfter no greeting is sent.
    if (closeAfter)
    {
        closeLink();
        return;
    }

    // Each greeting becomes its own unmasked text frame, in order.
    for (auto& message : greetings)
        sendText (message);
}

void FakeArranger::handleFrameBytes()
{
    for (;;)
    {
        // handleFrame may have closed the link, e.g. on a close frame; any bytes still pending go
        // with it.
        if (link == nullptr)
            return;

        const auto* bytes = static_cast<const juce::uint8*> (link->pending.getData());
        const auto available = link->pending.getSize();

        // Each field is checked before it is read, and a frame that is not yet complete waits for
        // more data.
        if (available < 2)
            return;

        size_t position = 2;
        // The low seven bits hold the length itself up to 125, or 126/127 to announce a 2- or
        // 8-byte big-endian length, e.g. 7E 01 00 gives 256.
        juce::uint64 length = bytes[1] & 0x7f;
        const bool masked = (bytes[1] & 0x80) != 0;

        if (length == 126 || length == 127)
        {
            const size_t extended = length == 126 ? 2 : 8;

            if (available < position + extended)
                return;

            length = 0;

            for (size_t i = 0; i < extended; ++i)
                length = (length << 8) | bytes[position + i];

            position += extended;
        }

        juce::uint8 key[4] {};

        if (masked)
        {
            if (available < position + 4)
                return;

            std::memcpy (key, bytes + position, 4);
            position += 4;
        }

        // Written as a subtraction because position never exceeds available here, while length can
        // be huge from an 8-byte field.
        if (available - position < length)
            return;

        ReceivedFrame frame;
        frame.connection = link->index;
        frame.fin = (bytes[0] & 0x80) != 0;
        frame.opcode = bytes[0] & 0x0f;
        frame.masked = masked;
        // The key bytes packed big-endian, so 12 34 56 78 gives 0x12345678; 0 when unmasked.
        frame.maskingKey = ((juce::uint32) key[0] << 24) | ((juce::uint32) key[1] << 16) | ((juce::uint32) key[2] << 8) | key[3];
        frame.payload.setSize ((size_t) length);
        frame.receivedAtMs = now();

        auto* payload = static_cast<juce::uint8*> (frame.payload.getData());

        // XOR with 0 leaves an unmasked payload as it came.
        for (size_t i = 0; i < length; ++i)
            payload[i] = (juce::uint8) (bytes[position + i] ^ (masked ? key[i % 4] : 0));

        const auto frameSize = position + (size_t) length;
        frame.wireBytes = juce::MemoryBlock (bytes, frameSize);
        // Consumed before handling, so the loop goes on with the next frame.
        link->pending.removeSection (0, frameSize);

        handleFrame (std::move (frame));
    }
}

void FakeArranger::handleFrame (ReceivedFrame frame)
{
    bool shouldAnswerPing = false, shouldEcho = false;

    {
        const juce::ScopedLock lock (recordLock);
        // Every frame is recorded, control frames too, before any answer is sent.
        frames.push_back (frame);
        shouldAnswerPing = answerPings;
        shouldEcho = echoRequests;
    }

    // Pong and echo carry the same payload back unmasked. A close frame gets no close in reply;
    // the link is just closed.
    if (frame.opcode == opcodePing && shouldAnswerPing)
        sendPong (frame.payload);
    else if (frame.opcode == opcodeText && shouldEcho)
        sendFrame (opcodeText, frame.payload);
    else if (frame.opcode == opcodeClose)
        closeLink();
}

void FakeArranger::closeLink()
{
    std::unique_ptr<Link> closing;

    {
        const juce::ScopedLock lock (linkLock);
        // Taken out under linkLock so that writers see no link at once; the socket is closed after
        // the lock is released.
        closing = std::move (link);
    }

    if (closing == nullptr)
        return;

    closing->socket->close();

    const juce::ScopedLock lock (recordLock);
    // Reached only when a link existed, so a second call does not overwrite the first close time.
    connections[(size_t) closing->index].closedAtMs = now();
}
} // namespace corvanta::test
