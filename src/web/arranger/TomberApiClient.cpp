/*
 * A background thread connects to the arranger over TCP and performs a WebSocket handshake. It
 * then reads frames, answers pings and sends its own heartbeat pings, and reconnects after every
 * drop, pausing between attempts. Each JSON text message either replaces the whole state tree (no
 * "id") or is merged into it by node id, after which tempo, browser listings, memory names and pad
 * names are derived under stateLock and reported through onStateChanged. Other threads read copies
 * through getSnapshot, send path requests tied to a link generation through sendFrame, and can
 * block in waitForState until a handled message makes a condition true. sendLock serialises writes
 * and guards the link's open flag and generation, while messageLock and messageHandled count
 * handled messages.
 */
#include "TomberApiClient.h"

#include "TomberStateTree.h"
#include "core/JsonText.h"
#include "core/Utf8Text.h"
#include "platform/SocketIo.h"
#include "settings/TomberFileBrowsers.h"
#include "web/server/ConnectionIo.h"
#include "web/server/WebSocketFrameCodec.h"

#include <cmath>

namespace corvanta::web
{
namespace
{
using Codec = WebSocketFrameCodec;

// Frames from the arranger are never masked; their control frames are checked by what is
// done with them (a ping too long to answer drops the link), not on reading.
const Codec::ReadRules serverFrameRules { TomberApiClient::largestPayload, false, false };

constexpr int tempoNodeId = 11215;
constexpr int tempoValueNodeId = 58;
// Inclusive bounds for a tempo value to be taken; a value outside them leaves the previous tempo
// in place.
constexpr int lowestTempo = 20;
constexpr int highestTempo = 400;
// Only this many leading entries of each memory list are turned into names; the rest are ignored.
constexpr int styleMemoriesShown = 4;
constexpr int bankMemoriesShown = 16;
constexpr int padCount = 4;

// Milliseconds on a monotonic counter, used for link age and heartbeat deadlines.
double now() { return juce::Time::getMillisecondCounterHiRes(); }

juce::var idOf (const juce::var& node)
{
    return TomberStateTree::getObjectProperty (node, "id");
}

// True once the reply ends with the empty line that closes the HTTP headers; a reply shorter than
// four bytes never matches.
bool endsWithBlankLine (const juce::MemoryBlock& reply)
{
    const auto size = reply.getSize();
    const auto* bytes = static_cast<const char*> (reply.getData());
    return size >= 4 && std::memcmp (bytes + size - 4, "\r\n\r\n", 4) == 0;
}

bool beginsWith (const juce::MemoryBlock& reply, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return reply.getSize() >= length && std::memcmp (reply.getData(), prefix, length) == 0;
}
} // namespace

//==============================================================================
const TomberBrowserState* TomberApiSnapshot::findBrowser (const juce::String& name) const
{
    // browserNames and browsers are indexed alike, so the matching index gives that browser's
    // state; an unknown name gives null.
    for (size_t i = 0; i < browserNames.size(); ++i)
        if (name == browserNames[i])
            return &browsers[i];

    return nullptr;
}

//==============================================================================
TomberApiClient::TomberApiClient()
    : TomberApiClient (Options())
{
}

TomberApiClient::TomberApiClient (const Options& clientOptions)
    : juce::Thread ("Tomber API client"),
      options (clientOptions)
{
}

TomberApiClient::~TomberApiClient()
{
    // The thread uses the socket and the state, so it is stopped before the members are destroyed.
    stop();
}

void TomberApiClient::start()
{
    // Calling start while the thread is running does nothing.
    if (! isThreadRunning())
        startThread();
}

void TomberApiClient::stop()
{
    // The thread owns the socket and closes it itself; its waits are short enough that the
    // exit request is seen well within the time allowed.
    stopThread (options.timing.stopTimeoutMs);

    // The socket is closed from here only when the thread has actually ended; otherwise it stays
    // with the thread.
    if (! isThreadRunning())
        closeLink();

    // Cleared so that a later snapshot reads as neither connected nor unavailable.
    const juce::ScopedLock lock (stateLock);
    connected = false;
    unavailable = false;
}

// Upgrade request for the path "/"; the key sent is always handshakeKey.
juce::String TomberApiClient::makeHandshakeRequest (const juce::String& host, int port)
{
    juce::String request;
    request << "GET / HTTP/1.1\r\n"
            << "Host: " << host << ":" << port << "\r\n"
            << "Upgrade: websocket\r\n"
            << "Connection: Upgrade\r\n"
            << "Sec-WebSocket-Version: 13\r\n"
            << "Sec-WebSocket-Key: " << handshakeKey << "\r\n"
            << "\r\n";
    return request;
}

// Maps plural browser names to the singular node names used under the resources node. "lyrics"
// maps to itself, and any other name gives an empty string, which activateFile treats as a
// refusal.
juce::String TomberApiClient::singularBrowserName (const juce::String& browser)
{
    if (browser == "styles")
        return "style";

    if (browser == "presets")
        return "preset";

    if (browser == "banks")
        return "bank";

    if (browser == "lyrics")
        return "lyrics";

    return {};
}

//==============================================================================
void TomberApiClient::run()
{
    const auto& timing = options.timing;
    // Counts attempts that failed to connect or to complete the handshake since the last link that
    // came up.
    int failuresInARow = 0;

    while (! threadShouldExit())
    {
        // Closing also bumps the link generation, so no frame addressed to an earlier link can
        // reach the new socket.
        closeLink();

        bool linkWasUp = false;
        double linkStart = 0.0;

        // The handshake is tried only on a connected socket; runConnectedPhase returns when the
        // link fails or the thread is asked to exit.
        if (socket.connect (options.host, options.port, timing.connectTimeoutMs) && performHandshake())
        {
            linkWasUp = true;
            linkStart = now();
            runConnectedPhase();
        }

        closeLink();

        if (threadShouldExit())
            break;

        // A link that came up resets the failure count and never reports the arranger as
        // unavailable.
        if (linkWasUp)
        {
            setConnectionState (false, false);
            failuresInARow = 0;
            ++attemptCount;

            // A peer that takes the handshake and drops the link at once would otherwise be
            // reconnected to in a tight loop.
            if (now() - linkStart < timing.shortLinkMs)
                pause (timing.pauseAfterFailureMs);

            continue;
        }

        ++failuresInARow;
        // Unavailable is reported once failuresInARow reaches failuresBeforeUnavailable; with a
        // setting of 3, that is the third failed attempt in a row. It stays set until a link comes
        // up.
        setConnectionState (false, failuresInARow >= timing.failuresBeforeUnavailable);
        // attemptCount counts every ended attempt, whether or not its link came up.
        ++attemptCount;
        pause (timing.pauseAfterFailureMs);
    }

    closeLink();
}

void TomberApiClient::pause (int milliseconds)
{
    if (! threadShouldExit())
        wait (milliseconds);
}

bool TomberApiClient::performHandshake()
{
    const auto request = makeHandshakeRequest (options.host, options.port);

    {
        // Sent under sendLock like every frame; linkOpen is still false here, so sendFrame refuses
        // all other writers meanwhile.
        const juce::ScopedLock lock (sendLock);

        if (! writeWithinTime (request.toRawUTF8(), request.getNumBytesAsUTF8()))
            return false;
    }

    // One byte at a time, so that a frame sent right behind the reply stays in the socket.
    juce::MemoryBlock reply;
    const auto handle = socket.getRawSocketHandle();

    // The reply is capped at largestHandshakeReply bytes; reaching the cap without a blank line
    // fails the handshake.
    while (! threadShouldExit() && (int) reply.getSize() < largestHandshakeReply && socket.isConnected())
    {
        char byte = 0;

        // Every byte gets a fresh deadline of handshakeByteTimeoutMs, so the limit bounds the gap
        // between bytes rather than the whole reply.
        if (! ConnectionIo::receiveExact (handle, &byte, 1, ConnectionIo::deadlineAfter (options.timing.handshakeByteTimeoutMs),
                                          [this] { return threadShouldExit(); }, options.timing.frameWaitMs))
            return false;

        reply.append (&byte, 1);

        if (endsWithBlankLine (reply))
            return beginsWith (reply, "HTTP/1.1 101");
    }

    return false;
}

void TomberApiClient::runConnectedPhase()
{
    const auto& timing = options.timing;

    // The link opens for writers before listeners hear of the connection, so a sendText prompted
    // by onStateChanged finds it open.
    openLink();
    setConnectionState (true, false);

    // Starts true so that the first heartbeat is not counted as missed.
    bool pongSeen = true;
    int missedHeartbeats = 0;
    auto nextHeartbeat = now() + timing.heartbeatPeriodMs;

    while (! threadShouldExit())
    {
        // A request whose frame went out torn closes the link for writers; drop it here.
        if (! isLinkOpen (threadLinkGeneration))
            return;

        juce::String text;
        const auto result = readFrame (text);

        if (result == FrameResult::failed)
            return;

        if (result == FrameResult::pong)
            pongSeen = true;
        else if (result == FrameResult::text && text.isNotEmpty())
            handleMessage (text);

        // Heartbeats are checked after each read, and a read waits at most frameWaitMs when
        // nothing arrives, so a due heartbeat goes out at most about that late.
        if (now() < nextHeartbeat)
            continue;

        // With missedHeartbeatsToDrop at 2: a ping goes unanswered for a period, so the count
        // becomes 1 and another ping is sent; if that one is also unanswered, the count reaches 2
        // and the link is dropped.
        if (pongSeen)
            missedHeartbeats = 0;
        else if (++missedHeartbeats >= timing.missedHeartbeatsToDrop)
            return;

        if (! sendHeartbeat())
            return;

        // Any pong afterwards counts as the answer; its payload is not compared with
        // heartbeatPayload.
        pongSeen = false;
        nextHeartbeat = now() + timing.heartbeatPeriodMs;
    }
}

TomberApiClient::FrameResult TomberApiClient::readFrame (juce::String& text)
{
    text.clear();

    if (! socket.isConnected())
        return FrameResult::failed;

    // A timeout yields nothing, so the caller regains control to check for exit and heartbeats.
    const auto ready = platform::waitForSocket (socket.getRawSocketHandle(), true, options.timing.frameWaitMs);

    if (ready == platform::SocketReadiness::failed)
        return FrameResult::failed;

    if (ready == platform::SocketReadiness::timedOut)
        return FrameResult::nothing;

    Codec::Header header;
    std::vector<uint8_t> payload;

    // Any codec outcome other than a whole frame, such as a read failure, a malformed frame or one
    // over largestPayload, ends the link.
    if (Codec::readFrame ([this] (void* buffer, size_t count) { return readExact (buffer, count); }, serverFrameRules, header, payload)
        != Codec::ReadResult::frame)
        return FrameResult::failed;

    switch (header.opcode)
    {
        case Codec::textFrame:
            // Checked decoding: the framework's own reads past a sequence cut short at the end.
            text = core::decodeUtf8WithReplacement (payload.data(), payload.size());
            return FrameResult::text;

        // A close frame ends the link; no close frame is sent back.
        case Codec::closeFrame:
            return FrameResult::failed;

        // A ping is echoed as a pong with the same payload on the thread's own link; if the reply
        // fails, the link ends.
        case Codec::pingFrame:
            return sendFrame (Codec::pongFrame, payload.data(), payload.size(), threadLinkGeneration)
                     ? FrameResult::otherFrame
                     : FrameResult::failed;

        case Codec::pongFrame:
            return FrameResult::pong;

        // Frames with any other opcode are read completely and then ignored.
        default:
            return FrameResult::otherFrame;
    }
}

bool TomberApiClient::readExact (void* buffer, size_t count)
{
    // Once exit is requested, only a zero-byte read succeeds, so a frame still being read fails.
    if (threadShouldExit())
        return count == 0;

    const auto& timing = options.timing;
    return ConnectionIo::receiveExact (socket.getRawSocketHandle(), buffer, count, ConnectionIo::deadlineAfter (timing.exactReadTimeoutMs),
                                       [this] { return threadShouldExit(); }, timing.frameWaitMs);
}

//==============================================================================
void TomberApiClient::openLink()
{
    const juce::ScopedLock lock (sendLock);
    linkOpen = true;
    // threadLinkGeneration is the generation that the thread's own pongs and heartbeats are tied
    // to.
    threadLinkGeneration = ++linkGeneration;
}

void TomberApiClient::closeLink()
{
    const juce::ScopedLock lock (sendLock);
    linkOpen = false;
    // Bumped on every close: if a sender read generation 5 and the link then closes (6) and
    // reopens (7), that sender's frame for 5 is refused.
    ++linkGeneration;
    socket.close();
}

bool TomberApiClient::isLinkOpen (juce::uint64 generation) const
{
    const juce::ScopedLock lock (sendLock);
    return linkOpen && linkGeneration == generation;
}

// The generation is written even when the link is closed; callers must check the returned flag
// first.
bool TomberApiClient::getOpenLink (juce::uint64& generation) const
{
    const juce::ScopedLock lock (sendLock);
    generation = linkGeneration;
    return linkOpen;
}

bool TomberApiClient::sendFrame (juce::uint8 opcode, const void* data, size_t size, juce::uint64 generation)
{
    // Oversized payloads are refused before any lock is taken; control frames have the smaller
    // limit largestControlPayload.
    if (size > largestPayload || (Codec::isControlOpcode (opcode) && size > largestControlPayload))
        return false;

    // Each thread draws its masking keys from a generator of its own.
    thread_local juce::Random maskGenerator;
    const auto key = (juce::uint32) maskGenerator.nextInt();
    const Codec::MaskingKey keyBytes { (juce::uint8) (key >> 24), (juce::uint8) (key >> 16), (juce::uint8) (key >> 8), (juce::uint8) key };

    // 0x80 sets the final-fragment bit, so every message goes out as one unfragmented, masked
    // frame.
    const auto frame = Codec::makeFrame ((juce::uint8) (0x80 | opcode), data, size, &keyBytes);
    const juce::ScopedLock lock (sendLock);

    // A frame meant for one link never lands on the next one, nor inside its handshake.
    if (! linkOpen || linkGeneration != generation)
        return false;

    if (! writeWithinTime (frame.data(), frame.size()))
    {
        // Some of the frame may be on the wire: nothing more can be written on this link.
        linkOpen = false;
        return false;
    }

    return true;
}

bool TomberApiClient::writeWithinTime (const void* data, size_t size)
{
    // Called under sendLock, so that the parts of a frame that goes out in parts follow one
    // another; bounded in time, so that a peer that stopped reading holds no writer for long.
    const auto& timing = options.timing;
    return ConnectionIo::sendAll (socket.getRawSocketHandle(), data, size, ConnectionIo::deadlineAfter (timing.writeTimeoutMs),
                                  [this] { return threadShouldExit(); }, timing.frameWaitMs);
}

bool TomberApiClient::sendHeartbeat()
{
    return sendFrame (Codec::pingFrame, heartbeatPayload, std::strlen (heartbeatPayload), threadLinkGeneration);
}

bool TomberApiClient::sendText (const juce::String& text)
{
    // Unlike sendRequest, this neither checks connected nor logs the text.
    juce::uint64 generation = 0;

    if (! getOpenLink (generation))
        return false;

    return sendFrame (Codec::textFrame, text.toRawUTF8(), text.getNumBytesAsUTF8(), generation);
}

//==============================================================================
void TomberApiClient::setConnectionState (bool newConnected, bool newUnavailable)
{
    bool changed = false;

    {
        const juce::ScopedLock lock (stateLock);
        // onStateChanged fires only when one of the two flags actually changes.
        changed = connected != newConnected || unavailable != newUnavailable;
        connected = newConnected;
        unavailable = newUnavailable;

        // While unavailable, memory and pad names are cleared; browser states and tempo are kept.
        if (unavailable)
        {
            styleMemoryNames.clear();
            padNames.clear();
            bankMemoryNames.clear();
        }
    }

    // Called outside stateLock, on the client thread, since run is the only caller.
    if (changed && onStateChanged != nullptr)
        onStateChanged (TomberStateChange { true, false, 0 });
}

void TomberApiClient::appendDebugLog (juce::StringArray& log, const juce::String& text)
{
    // Each entry is cut to longestLogEntry characters, and the oldest entries are dropped so that
    // at most logEntriesKept remain.
    log.add (text.substring (0, longestLogEntry));

    if (log.size() > logEntriesKept)
        log.removeRange (0, log.size() - logEntriesKept);
}

TomberDebugLogs TomberApiClient::getDebugLogs() const
{
    const juce::ScopedLock lock (stateLock);
    return { received, browserReceived, sent };
}

void TomberApiClient::clearDebugLogs()
{
    const juce::ScopedLock lock (stateLock);
    received.clear();
    browserReceived.clear();
    sent.clear();
}

TomberApiSnapshot TomberApiClient::getSnapshot() const
{
    // Every field is copied under one lock, so the snapshot reflects a single moment of the state.
    const juce::ScopedLock lock (stateLock);

    TomberApiSnapshot snapshot;
    snapshot.connected = connected;
    snapshot.unavailable = unavailable;
    snapshot.tempoBpm = tempoBpm;
    snapshot.stylesFeedbackRevision = stylesFeedbackRevision;
    snapshot.styleMemoryNames = styleMemoryNames;
    snapshot.padNames = padNames;
    snapshot.bankMemoryNames = bankMemoryNames;
    snapshot.browsers = browsers;
    return snapshot;
}

//==============================================================================
void TomberApiClient::handleMessage (const juce::String& text)
{
    juce::var message;

    // Text that is not JSON, is nested deeper than deepestMessage or is not an object is dropped
    // unlogged and uncounted, so waiters are not woken by it.
    if (! core::JsonText::parse (text, deepestMessage, message) || message.getDynamicObject() == nullptr)
        return;

    TomberStateChange change;

    {
        const juce::ScopedLock lock (stateLock);
        appendDebugLog (received, text);

        const auto tempoBefore = tempoBpm;

        // A message carrying an id is a partial update merged into the tree; one without an id
        // replaces the whole tree.
        if (message.getDynamicObject()->hasProperty ("id"))
        {
            const auto updateId = idOf (message);
            const auto resourcesNode = TomberStateTree::findResourcesNode (stateTree);
            const auto resourcesId = idOf (resourcesNode);

            // The ids are read before the merge; browser data counts as changed when the update
            // targets the browsers, resources or pads node.
            change.browserDataChanged = TomberStateTree::idsMatch (updateId, idOf (TomberStateTree::getObjectProperty (stateTree, "browsers")))
                                     || TomberStateTree::idsMatch (updateId, resourcesId)
                                     || TomberStateTree::idsMatch (updateId, idOf (TomberStateTree::getObjectProperty (stateTree, "pads")));

            const auto styleNode = TomberStateTree::getObjectProperty (TomberStateTree::getObjectProperty (resourcesNode, "value"), "style");
            const auto styleId = idOf (styleNode);
            const auto styleFileId = idOf (TomberStateTree::getObjectProperty (TomberStateTree::getObjectProperty (styleNode, "value"), "file"));

            // A style counts as activated when the update targets the resources node and carries
            // both the current style node's id and its file node's id; this increments the
            // revision that waitForStylesRevisionAbove waits on.
            const bool styleActivated = TomberStateTree::idsMatch (updateId, resourcesId)
                                     && ! styleId.isVoid() && ! styleFileId.isVoid()
                                     && TomberStateTree::containsNodeId (message, styleId)
                                     && TomberStateTree::containsNodeId (message, styleFileId);

            TomberStateTree::mergeNodeById (stateTree, message);

            if (change.browserDataChanged)
                appendDebugLog (browserReceived, text);

            if (styleActivated)
                ++stylesFeedbackRevision;

            updateTempo();

            if (change.browserDataChanged)
                rebuildBrowserData();
        }
        else
        {
            stateTree = message;
            appendDebugLog (browserReceived, text);
            updateTempo();
            change.browserDataChanged = true;
            rebuildBrowserData();
        }

        change.tempoChanged = tempoBpm != tempoBefore;
        change.tempoBpm = tempoBpm;
    }

    {
        // The count rises only after stateLock is released, so a waiter woken by it sees the
        // merged state; notification follows once messageLock is released too.
        const std::lock_guard<std::mutex> lock (messageLock);
        ++messagesHandled;
    }

    messageHandled.notify_all();

    // Called outside both locks, and only when browser data or tempo changed.
    if ((change.browserDataChanged || change.tempoChanged) && onStateChanged != nullptr)
        onStateChanged (change);
}

void TomberApiClient::updateTempo()
{
    const auto tempoNode = TomberStateTree::findNodeById (stateTree, tempoNodeId);
    const auto valueNode = TomberStateTree::findNodeById (TomberStateTree::getObjectProperty (tempoNode, "value"), tempoValueNodeId);
    const auto value = TomberStateTree::getObjectProperty (valueNode, "value");

    double tempo = 0.0;

    // Whole numbers are taken as they are and doubles are truncated toward zero, so 120.9 gives
    // 120; strings or a missing value leave the tempo unchanged.
    if (value.isInt() || value.isInt64())
        tempo = (double) (juce::int64) value;
    else if (value.isDouble())
        tempo = std::trunc ((double) value);
    else
        return;

    // Compared before the conversion, so that a huge or infinite number cannot overflow it.
    if (tempo >= lowestTempo && tempo <= highestTempo)
        tempoBpm = (int) tempo;
}

// Returns a pointer into the shared state, so the caller must hold stateLock while using it, as
// the waitForDirectory condition does.
TomberBrowserState* TomberApiClient::findBrowser (const juce::String& browser)
{
    for (size_t i = 0; i < TomberApiSnapshot::browserNames.size(); ++i)
        if (browser == TomberApiSnapshot::browserNames[i])
            return &browsers[i];

    return nullptr;
}

// A browser missing from the tree yields an empty state. Entries that are not objects are skipped,
// a missing relative_path becomes an empty string and a missing is_directory becomes false.
TomberBrowserState TomberApiClient::parseBrowser (const juce::String& browser) const
{
    TomberBrowserState state;
    const auto browserValue = TomberStateTree::childValue (TomberStateTree::childValue (stateTree, "browsers"), browser);

    if (browserValue.isVoid())
        return state;

    state.currentDirectory = TomberStateTree::childValue (browserValue, "current_directory").toString();

    if (const auto* files = TomberStateTree::childValue (browserValue, "files").getArray())
    {
        for (const auto& entry : *files)
        {
            if (entry.getDynamicObject() == nullptr)
                continue;

            state.items.push_back ({ entry.getProperty ("relative_path", {}).toString(),
                                     (bool) entry.getProperty ("is_directory", false) });
        }
    }

    return state;
}

void TomberApiClient::rebuildBrowserData()
{
    // Without a browsers node, every derived value, including the names, is left as it was.
    if (TomberStateTree::childValue (stateTree, "browsers").isVoid())
        return;

    for (size_t i = 0; i < browsers.size(); ++i)
        browsers[i] = parseBrowser (TomberApiSnapshot::browserNames[i]);

    // The names are rebuilt from scratch and stay empty when the resources node has no value.
    styleMemoryNames.clear();
    padNames.clear();
    bankMemoryNames.clear();

    const auto resourcesNode = TomberStateTree::findResourcesNode (stateTree);

    if (auto* resourcesObject = resourcesNode.getDynamicObject(); resourcesObject != nullptr && resourcesObject->hasProperty ("value"))
    {
        const auto resources = resourcesObject->getProperty ("value");

        for (auto* browser : settings::TomberFileBrowsers::names)
        {
            const auto file = TomberStateTree::childValue (TomberStateTree::childValue (resources, singularBrowserName (browser)), "file");

            // Dereferenced without a check, which relies on every name in
            // TomberFileBrowsers::names also being one of browserNames.
            if (! file.isVoid())
                findBrowser (browser)->activePath = file.toString();
        }

        if (const auto* memories = TomberStateTree::childValue (TomberStateTree::childValue (resources, "style"), "memories").getArray())
        {
            // With six memories, only the first four names are kept; a non-object entry adds an
            // empty name so that positions stay aligned.
            for (int i = 0; i < juce::jmin (styleMemoriesShown, memories->size()); ++i)
            {
                const auto& memory = memories->getReference (i);
                styleMemoryNames.add (memory.getDynamicObject() != nullptr ? memory.getProperty ("name", {}).toString().trim()
                                                                           : juce::String());
            }
        }

        if (const auto* memories = TomberStateTree::childValue (TomberStateTree::childValue (resources, "bank"), "memories").getArray())
        {
            for (int i = 0; i < juce::jmin (bankMemoriesShown, memories->size()); ++i)
            {
                const auto& memory = memories->getReference (i);
                bankMemoryNames.add (memory.getDynamicObject() != nullptr
                                         ? TomberStateTree::displayNameForPath (memory.getProperty ("file", {}).toString())
                                         : juce::String());
            }
        }
    }

    if (auto* padsNode = TomberStateTree::getObjectProperty (stateTree, "pads").getDynamicObject();
        padsNode != nullptr && padsNode->hasProperty ("value"))
    {
        const auto pads = padsNode->getProperty ("value");

        // Reads "pad0" to "pad3"; a pad that is unassigned or has no file adds an empty name, so a
        // pads node with a value always gives exactly padCount names.
        for (int i = 0; i < padCount; ++i)
        {
            const auto pad = TomberStateTree::childValue (pads, "pad" + juce::String (i));
            const auto assigned = TomberStateTree::childValue (pad, "assigned");
            const auto file = TomberStateTree::childValue (pad, "file");

            padNames.add ((bool) assigned && ! file.isVoid() ? TomberStateTree::displayNameForPath (file.toString())
                                                             : juce::String());
        }
    }
}

//==============================================================================
bool TomberApiClient::sendRequest (const juce::String& text, juce::uint64 generation)
{
    // Logged only after the frame was written in full.
    if (! sendFrame (Codec::textFrame, text.toRawUTF8(), text.getNumBytesAsUTF8(), generation))
        return false;

    const juce::ScopedLock lock (stateLock);
    appendDebugLog (sent, text);
    return true;
}

juce::String TomberApiClient::makePathRequest (const juce::var& outerNode, const juce::String& middleName,
                                               const juce::String& innerName, const juce::String& path)
{
    // The arranger changes a value when it is given the ids of the nodes on the way to it.
    const auto middleNode = TomberStateTree::getObjectProperty (TomberStateTree::getObjectProperty (outerNode, "value"), middleName);
    const auto innerNode = TomberStateTree::getObjectProperty (TomberStateTree::getObjectProperty (middleNode, "value"), innerName);

    const auto outerId = idOf (outerNode);
    const auto middleId = idOf (middleNode);
    const auto innerId = idOf (innerNode);

    // When any node on the path lacks an id, no request is built and sendPathRequest returns
    // false.
    if (outerId.isVoid() || middleId.isVoid() || innerId.isVoid())
        return {};

    return core::JsonText::toMultiLineText (
        TomberStateTree::makeIdValueNode (outerId,
                                          TomberStateTree::makeIdValueNode (middleId,
                                                                            TomberStateTree::makeIdValueNode (innerId, path))));
}

bool TomberApiClient::sendPathRequest (const std::function<juce::var (const juce::var&)>& findOuterNode, const juce::String& middleName,
                                       const juce::String& innerName, const juce::String& path)
{
    juce::uint64 generation = 0;

    // The generation is taken before the text is built, so if the link changes meanwhile,
    // sendFrame refuses the request.
    if (! getOpenLink (generation))
        return false;

    juce::String text;

    {
        const juce::ScopedLock lock (stateLock);

        // A link that is open but not yet reported as connected also refuses requests.
        if (! connected)
            return false;

        text = makePathRequest (findOuterNode (stateTree), middleName, innerName, path);
    }

    return text.isNotEmpty() && sendRequest (text, generation);
}

bool TomberApiClient::setBrowserPath (const juce::String& browser, const juce::String& path)
{
    // The browser name selects the middle node under "browsers", and its current_directory node
    // receives the path.
    return sendPathRequest ([] (const juce::var& tree) { return TomberStateTree::getObjectProperty (tree, "browsers"); },
                            browser, "current_directory", path);
}

bool TomberApiClient::activateFile (const juce::String& browser, const juce::String& path)
{
    const auto nodeName = singularBrowserName (browser);

    // An unknown browser name is refused without anything being sent.
    return nodeName.isNotEmpty()
        && sendPathRequest ([] (const juce::var& tree) { return TomberStateTree::findResourcesNode (tree); }, nodeName, "file", path);
}

bool TomberApiClient::waitForState (const std::function<bool()>& reached)
{
    // One deadline spans every retry, so the whole wait lasts at most replyWaitMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (options.timing.replyWaitMs);

    for (;;)
    {
        juce::uint64 handledBefore = 0;

        {
            const std::lock_guard<std::mutex> lock (messageLock);
            // The count is recorded before the condition is tested, so a message handled between
            // the test and the wait still ends the wait.
            handledBefore = messagesHandled;
        }

        // Tested outside messageLock: it takes stateLock, and the two are never held together.
        if (reached())
            return true;

        std::unique_lock<std::mutex> lock (messageLock);

        // On timeout the condition gets one last test after unlocking, so false means it still did
        // not hold at the deadline.
        if (! messageHandled.wait_until (lock, deadline, [&] { return messagesHandled != handledBefore; }))
        {
            lock.unlock();
            return reached();
        }
    }
}

bool TomberApiClient::waitForDirectory (const juce::String& browser, const juce::String& path)
{
    // True once the arranger reports path as the browser's current directory, or false at the
    // deadline.
    return waitForState ([this, &browser, &path]
                         {
                             const juce::ScopedLock lock (stateLock);
                             const auto* state = findBrowser (browser);
                             return state != nullptr && state->currentDirectory == path;
                         });
}

bool TomberApiClient::waitForStylesRevisionAbove (juce::uint64 revision)
{
    // The caller passes a revision read before activating a style; any later activation raises the
    // revision past it.
    return waitForState ([this, revision]
                         {
                             const juce::ScopedLock lock (stateLock);
                             return stylesFeedbackRevision > revision;
                         });
}
} // namespace corvanta::web
