// The arranger link as the arranger sees it: handshake bytes, frames, heartbeat, reconnects
// and the connection flags, all at a tenth of the real timing against the fake arranger.

#include "support/TomberClientHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

using namespace corvanta;
using corvanta::test::FakeArranger;
using corvanta::test::TomberClientHarness;

namespace
{
// One second of real time at a tenth of the scale.
constexpr int unit = 100; // one second of real time at a tenth of the scale
// Milliseconds allowed for waits that should end promptly; tests waiting for timed events add it
// to their scaled durations.
constexpr int patience = 5000;

// The exact bytes each opening handshake must send: a fixed key, a Host header naming the
// arranger's port, and the blank line that ends the headers.
juce::String expectedUpgradeRequest (int port)
{
    return "GET / HTTP/1.1\r\n"
           "Host: 127.0.0.1:"
         + juce::String (port) + "\r\n"
         + "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: Q29ydmFudGFCcmlkZ2VXUw==\r\n"
           "\r\n";
}

juce::MemoryBlock bytes (const juce::String& text)
{
    // The text's UTF-8 bytes with no terminating null.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock join (juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    // first is taken by value, so appending leaves the caller's block untouched; the result puts a
    // frame in the same block as a handshake reply.
    first.append (second.getData(), second.getSize());
    return first;
}

/** Failed attempts call nothing until the third marks the arranger unavailable; that one may
    come at any moment once two attempts have failed. A link that came up would have called too.
*/
void expectNoLinkWasReported (const TomberClientHarness& harness)
{
    for (const auto& call : harness.getCalls())
    {
        EXPECT_FALSE (call.connected);
        EXPECT_TRUE (call.unavailable);
    }
}

int freePort()
{
    // Nothing listens on the returned port: the probe's listener closes when the probe goes out of
    // scope, so every connect there is refused.
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    return probe.getBoundPort();
}
} // namespace

//==============================================================================
TEST (TomberApiClientHandshake, SendsExactlyTheUpgradeRequestWithTheSameKeyEveryTime)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());

    // Dropping the first link makes the client reconnect, which gives a second handshake to
    // compare.
    harness.arranger.dropConnection();
    ASSERT_TRUE (harness.arranger.waitForConnectionCount (2, patience));
    // Waits until the second connection's request has actually arrived before either request is
    // read.
    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return harness.arranger.getConnection (1).upgradeRequest.getSize() > 0; }, patience));

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (harness.arranger.getConnection (i).upgradeRequest.toString(), expectedUpgradeRequest (harness.arranger.getPort()));
}

TEST (TomberApiClientHandshake, OnlyAStatusLineBeginningWithHttp11And101Connects)
{
    struct Case
    {
        const char* name;
        juce::String reply;
        bool closeAfterReply;
        bool connects;
    };

    // Only the start of the status line matters. It must be exactly "HTTP/1.1" followed by 101, in
    // that case, while the other headers and the accept key go unchecked. A reply with no blank
    // line within its first 8192 bytes is refused, and here it runs 9000 bytes.
    const Case cases[] = {
        { "bare 101", "HTTP/1.1 101\r\n\r\n", false, true },
        { "101 with odd headers and no accept key", "HTTP/1.1 101 Whatever\r\nX-Odd: yes\r\nUpgrade: nonsense\r\n\r\n", false, true },
        { "200", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false },
        { "lower-case protocol", "http/1.1 101 Switching Protocols\r\n\r\n", false, false },
        { "HTTP/1.0", "HTTP/1.0 101 Switching Protocols\r\n\r\n", false, false },
        { "reply cut off before the blank line", "HTTP/1.1 101 Switching Protocols\r\nUpgr", true, false },
        { "no blank line within 8192 bytes", "HTTP/1.1 101 " + juce::String::repeatedString ("a", 9000), false, false },
    };

    // Every reply here is whole or cut off by a close, so no attempt waits out the byte wait:
    // a long one only keeps a busy machine's slow fake from failing a good handshake, which
    // after three failures in a row would report the arranger unavailable first.
    auto timing = test::tenthScaleTiming();
    timing.handshakeByteTimeoutMs = patience;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TomberClientHarness harness (timing);
        harness.arranger.setHandshakeReply (c.reply, c.closeAfterReply);

        if (c.connects)
        {
            EXPECT_TRUE (harness.connect());
            // A handshake that connects calls back exactly once.
            EXPECT_EQ (harness.getCallCount(), 1);
        }
        else
        {
            // A failed attempt is followed by a pause and a new attempt.
            harness.client->start();
            // A second attempt proves the first one failed and was retried after its pause.
            EXPECT_TRUE (FakeArranger::waitUntil ([&] { return harness.client->getAttemptCount() >= 2; }, patience));
            EXPECT_FALSE (harness.client->getSnapshot().connected);

            expectNoLinkWasReported (harness);
        }
    }
}

TEST (TomberApiClientHandshake, SilentPeerFailsTheAttemptAfterTheByteWait)
{
    TomberClientHarness harness;
    // The fake accepts connections but never sends a reply byte.
    harness.arranger.setSilentHandshake();

    // Counted from before the start: the system completes a connection before the fake
    // arranger, on a busy machine maybe much later, gets round to accepting it.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    harness.client->start();

    ASSERT_TRUE (harness.arranger.waitForConnectionCount (2, patience));

    const auto first = harness.arranger.getConnection (0);
    const auto second = harness.arranger.getConnection (1);

    // The client gives up on the first reply byte after 1.5 units, then pauses 1.2 units.
    EXPECT_GT (first.closedAtMs, 0.0);
    EXPECT_GE (first.closedAtMs - started, 1.5 * unit - 10);
    // 1.5 units of byte wait plus 1.2 units of pause put the second accept at least 270 ms after
    // the start, less 10 ms of slack.
    EXPECT_GE (second.acceptedAtMs - started, 2.7 * unit - 10);
    expectNoLinkWasReported (harness);
}

TEST (TomberApiClientHandshake, FrameInTheSameSegmentAsTheReplyIsRead)
{
    TomberClientHarness harness;
    const auto message = juce::String (R"({"player":{"id":11215,"value":{"tempo":{"id":58,"value":133}}}})");
    // The text frame follows the 101 reply in one block, so both can arrive in one read; the
    // client must keep the bytes it reads past the end of the headers.
    harness.arranger.setHandshakeReply (join (FakeArranger::makeSwitchingProtocolsReply(),
                                              FakeArranger::encodeFrame (FakeArranger::opcodeText, bytes (message))));

    ASSERT_TRUE (harness.connect());
    // Tempo 133 can only come from the frame sent with the reply.
    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return harness.client->getSnapshot().tempoBpm == 133; }, patience));
    EXPECT_EQ (harness.client->getDebugLogs().received, juce::StringArray (message));
}

//==============================================================================
TEST (TomberApiClientHeartbeat, PingsEveryPeriodAndDropsAtTheFourthHeartbeatWithoutPongs)
{
    TomberClientHarness harness;
    // Pings go unanswered, so the heartbeat must eventually drop the link.
    harness.arranger.setAnswerPings (false);
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.arranger.waitForConnectionCount (2, 20 * unit + patience));

    const auto link = harness.arranger.getConnection (0);
    const auto pings = harness.arranger.getFrames (FakeArranger::opcodePing, 0);

    // Three pings go out unanswered; at the fourth heartbeat the client closes the link instead of
    // pinging.
    ASSERT_EQ (pings.size(), 3u);

    for (size_t i = 0; i < pings.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        EXPECT_TRUE (pings[i].masked);
        EXPECT_EQ (pings[i].getText(), "corvanta-heartbeat");

        // Never early; late by at most a generous margin.
        const auto expectedAt = link.repliedAtMs + 3.0 * (double) (i + 1) * unit;
        EXPECT_GE (pings[i].receivedAtMs, expectedAt - 10);
        EXPECT_LT (pings[i].receivedAtMs, expectedAt + 20 * unit);
    }

    // Four heartbeat periods of three units each put the close at least 1200 ms after the reply.
    EXPECT_GE (link.closedAtMs, link.repliedAtMs + 12 * unit - 10);
    EXPECT_GT (link.closedAtMs, pings.back().receivedAtMs);

    // Connected, dropped, connected again.
    ASSERT_TRUE (harness.waitForCallCount (3, patience));
    const auto calls = harness.getCalls();
    EXPECT_TRUE (calls[0].connected);
    EXPECT_FALSE (calls[1].connected);
    // A dropped link is reported as down but not as unavailable.
    EXPECT_FALSE (calls[1].unavailable);
    EXPECT_TRUE (calls[2].connected);
}

TEST (TomberApiClientHeartbeat, AnyPongBetweenHeartbeatsClearsTheMissedCount)
{
    TomberClientHarness harness;
    harness.arranger.setAnswerPings (false);
    ASSERT_TRUE (harness.connect());

    // One unsolicited pong after the second ping: the count starts again from the third.
    ASSERT_TRUE (harness.arranger.waitForFrameCount (FakeArranger::opcodePing, 2, 10 * unit + patience));
    // An unsolicited pong after the second ping restarts the missed count.
    ASSERT_TRUE (harness.arranger.sendPong());

    ASSERT_TRUE (harness.arranger.waitForConnectionCount (2, 30 * unit + patience));
    // With the count restarted at the second ping, three more unanswered pings follow before the
    // drop: 2 + 3 = 5 pings on the first link.
    EXPECT_EQ (harness.arranger.getFrames (FakeArranger::opcodePing, 0).size(), 5u);
}

TEST (TomberApiClientHeartbeat, AnsweredPingsKeepTheLinkUp)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    // Allows five heartbeats of three units each, with room to spare.
    ASSERT_TRUE (harness.arranger.waitForFrameCount (FakeArranger::opcodePing, 5, 30 * unit + patience));

    EXPECT_EQ (harness.arranger.getConnectionCount(), 1);
    EXPECT_TRUE (harness.client->getSnapshot().connected);
    // The fake sends no pings, so the client has none to answer and sends no pongs.
    EXPECT_EQ (harness.arranger.getFrames (FakeArranger::opcodePong).size(), 0u);
}

//==============================================================================
TEST (TomberApiClientReconnect, ThirdRefusedConnectSetsUnavailableWithExactlyOneCallback)
{
    auto timing = test::tenthScaleTiming();
    web::TomberApiClient::Options options;
    // Every attempt on this port is refused, so the client never links.
    options.port = freePort();
    options.timing = timing;

    web::TomberApiClient client (options);
    std::atomic<int> callCount { 0 };
    web::TomberStateChange lastChange;
    client.onStateChanged = [&] (const web::TomberStateChange& change)
    {
        lastChange = change;
        ++callCount;
    };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.start();

    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return client.getSnapshot().unavailable; }, patience));
    // The third refusal comes after two pauses of 1.2 units, at least 240 ms after the start less
    // 10 ms of slack.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 2 * 1.2 * unit - 10);

    // Several further failures change nothing.
    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return client.getAttemptCount() >= 3 + 8; }, patience));
    client.stop();

    // Exactly one callback in all, from the third failure; no refusal before or after it reports
    // anything.
    EXPECT_EQ (callCount.load(), 1);
    // The change to unavailable is flagged as browser data, not tempo, and tempo stays 0 because
    // nothing was ever received.
    EXPECT_TRUE (lastChange.browserDataChanged);
    EXPECT_FALSE (lastChange.tempoChanged);
    EXPECT_EQ (lastChange.tempoBpm, 0);
}

TEST (TomberApiClientReconnect, UnavailableEmptiesTheNamesKeepsTheBrowsersAndEndsWithTheNextLink)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.deliver (R"({
        "browsers": {"id": 1, "value": {"styles": {"id": 2, "value": {"current_directory": {"id": 3, "value": "/Pop/"}}}}},
        "resources": {"id": 10, "value": {"style": {"id": 11, "value": {"memories": {"id": 12, "value": [{"name": "Intro"}]}}}}},
        "pads": {"id": 20, "value": {}},
        "player": {"id": 11215, "value": {"tempo": {"id": 58, "value": 97}}}
    })"));
    ASSERT_EQ (harness.client->getSnapshot().styleMemoryNames, juce::StringArray ("Intro"));

    const auto callsBefore = harness.getCallCount();
    // Refusing new connections before dropping the link makes every reconnect fail until the third
    // marks the arranger unavailable.
    harness.arranger.stopListening();
    harness.arranger.dropConnection();

    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return harness.client->getSnapshot().unavailable; }, patience));
    const auto snapshot = harness.client->getSnapshot();
    EXPECT_FALSE (snapshot.connected);
    // Unavailable empties the style, pad and bank name lists, but the browsers' directories and
    // the tempo survive.
    EXPECT_TRUE (snapshot.styleMemoryNames.isEmpty());
    EXPECT_TRUE (snapshot.padNames.isEmpty());
    EXPECT_TRUE (snapshot.bankMemoryNames.isEmpty());
    EXPECT_EQ (snapshot.findBrowser ("styles")->currentDirectory, "/Pop/");
    EXPECT_EQ (snapshot.tempoBpm, 97);

    // The drop and the third failure each called once.
    EXPECT_EQ (harness.getCallCount(), callsBefore + 2);

    ASSERT_TRUE (harness.arranger.startListening());
    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return harness.client->getSnapshot().connected; }, patience));
    EXPECT_FALSE (harness.client->getSnapshot().unavailable);
    // The new link adds one more callback, and that callback reports connected.
    ASSERT_TRUE (harness.waitForCallCount (callsBefore + 3, patience));
    EXPECT_TRUE (harness.getCalls().back().connected);
}

TEST (TomberApiClientReconnect, LinkDroppingSoonAfterItsHandshakeIsFollowedByThePause)
{
    auto timing = test::tenthScaleTiming();
    // A 2000 ms pause and a 500 ms short-link threshold make the two cases easy to tell apart.
    timing.pauseAfterFailureMs = 2000;
    timing.shortLinkMs = 500;

    {
        SCOPED_TRACE ("dropped right after the handshake");
        TomberClientHarness harness (timing);
        // Closing right after the 101 reply makes a link far shorter than shortLinkMs.
        harness.arranger.setHandshakeReply (FakeArranger::makeSwitchingProtocolsReply(), true);
        harness.client->start();

        ASSERT_TRUE (harness.arranger.waitForConnectionCount (2, 2 * timing.pauseAfterFailureMs + patience));
        // The next accept comes no sooner than the pause after the close, less 10 ms of slack.
        EXPECT_GE (harness.arranger.getConnection (1).acceptedAtMs - harness.arranger.getConnection (0).closedAtMs,
                   timing.pauseAfterFailureMs - 10);

        // It was a link, not a failed attempt: up and down, never unavailable.
        ASSERT_TRUE (harness.waitForCallCount (2, patience));
        EXPECT_TRUE (harness.getCalls()[0].connected);
        EXPECT_FALSE (harness.getCalls()[1].connected);
        EXPECT_FALSE (harness.getCalls()[1].unavailable);
    }

    {
        SCOPED_TRACE ("dropped after a longer link");
        TomberClientHarness harness (timing);
        ASSERT_TRUE (harness.connect());
        // At 700 ms, the link outlasts shortLinkMs and counts as a long link.
        juce::Thread::sleep (timing.shortLinkMs + 200);
        harness.arranger.dropConnection();

        ASSERT_TRUE (harness.arranger.waitForConnectionCount (2, patience));
        // The reconnect comes well inside 1500 ms, so a long link is not followed by the full
        // pause.
        EXPECT_LT (harness.arranger.getConnection (1).acceptedAtMs - harness.arranger.getConnection (0).closedAtMs,
                   timing.pauseAfterFailureMs * 0.75);
    }
}

TEST (TomberApiClientReconnect, StopDuringThePauseReturnsWithoutWaitingItOut)
{
    auto timing = test::tenthScaleTiming();
    // A 20 s pause, which stop must cut short.
    timing.pauseAfterFailureMs = 20000;

    web::TomberApiClient::Options options;
    options.port = freePort();
    options.timing = timing;

    web::TomberApiClient client (options);
    std::atomic<int> callCount { 0 };
    client.onStateChanged = [&] (const web::TomberStateChange&) { ++callCount; };

    client.start();
    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return client.getAttemptCount() >= 1; }, patience)); // the pause has begun

    const auto before = juce::Time::getMillisecondCounterHiRes();
    client.stop();

    // stop returns in under 5 s, a quarter of the pause.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, timing.pauseAfterFailureMs / 4);
    EXPECT_FALSE (client.isRunning());
    EXPECT_FALSE (client.getSnapshot().connected);
    EXPECT_FALSE (client.getSnapshot().unavailable);
    // A single refused attempt reports nothing, and stop adds no callback of its own.
    EXPECT_EQ (callCount.load(), 0);
}

TEST (TomberApiClientReconnect, StopWhileConnectedClearsTheFlagsSilentlyAndKeepsTheState)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.deliver (R"({"browsers": {"id": 1, "value": {"songs": {"id": 2, "value": {"current_directory": {"id": 3, "value": "/Live/"}}}}},
                                      "player": {"id": 11215, "value": {"tempo": {"id": 58, "value": 88}}}})"));
    const auto callsBefore = harness.getCallCount();

    harness.client->stop();

    auto snapshot = harness.client->getSnapshot();
    EXPECT_FALSE (snapshot.connected);
    EXPECT_FALSE (snapshot.unavailable);
    EXPECT_EQ (snapshot.tempoBpm, 88);
    EXPECT_EQ (snapshot.findBrowser ("songs")->currentDirectory, "/Live/");
    EXPECT_EQ (harness.client->getDebugLogs().received.size(), 1);
    // Stopping while connected clears the connected flag without calling back.
    EXPECT_EQ (harness.getCallCount(), callsBefore);
    // stop also closes the socket, as the arranger sees it.
    EXPECT_TRUE (harness.arranger.waitForClose (0, patience));

    // A later start reuses what it had until the arranger says otherwise.
    ASSERT_TRUE (harness.connect());
    EXPECT_EQ (harness.client->getSnapshot().findBrowser ("songs")->currentDirectory, "/Live/");
}

//==============================================================================
TEST (TomberApiClientFrames, ServerFramesThatDropTheLink)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock frame;
    };

    FakeArranger::FrameShape masked;
    // A server frame with the mask bit set drops the link.
    masked.masked = true;

    FakeArranger::FrameShape oneByteTooLong;
    oneByteTooLong.useDeclaredLength = true;
    // One byte above the 262144-byte limit that the large text tests below accept.
    oneByteTooLong.declaredLength = 262145;

    FakeArranger::FrameShape hugeSixtyFourBitLength;
    hugeSixtyFourBitLength.useDeclaredLength = true;
    // This length is 2^40 + 5, so its low 32 bits read as just 5; only a client that reads all 64
    // bits sees that it exceeds the limit.
    hugeSixtyFourBitLength.declaredLength = 0x0000010000000005ull;
    hugeSixtyFourBitLength.lengthForm = FakeArranger::LengthForm::sixtyFourBit;

    // Each frame closes the link and a new one opens, and no pong is sent; a 126-byte ping is over
    // the 125-byte cap that RFC 6455 sets for control frames, so it is not answered.
    const Case cases[] = {
        { "masked text frame", FakeArranger::encodeFrame (FakeArranger::opcodeText, bytes ("{}"), masked) },
        { "declared length 262145", FakeArranger::encodeFrame (FakeArranger::opcodeText, {}, oneByteTooLong) },
        { "64-bit length above the limit", FakeArranger::encodeFrame (FakeArranger::opcodeText, {}, hugeSixtyFourBitLength) },
        { "close frame", FakeArranger::encodeFrame (FakeArranger::opcodeClose, {}) },
        { "ping of 126 bytes", FakeArranger::encodeFrame (FakeArranger::opcodePing, bytes (juce::String::repeatedString ("p", 126))) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TomberClientHarness harness;
        ASSERT_TRUE (harness.connect());
        ASSERT_TRUE (harness.arranger.sendRaw (c.frame));

        EXPECT_TRUE (harness.arranger.waitForClose (0, patience));
        EXPECT_TRUE (harness.arranger.waitForConnectionCount (2, patience));
        EXPECT_EQ (harness.arranger.getFrames (FakeArranger::opcodePong).size(), 0u);
    }
}

TEST (TomberApiClientFrames, ServerFramesThatAreReadOrPassedOver)
{
    FakeArranger::FrameShape sixtyFourBit;
    sixtyFourBit.lengthForm = FakeArranger::LengthForm::sixtyFourBit;

    FakeArranger::FrameShape notFinal;
    notFinal.fin = false;

    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());

    ASSERT_TRUE (harness.arranger.sendFrame (FakeArranger::opcodeText, bytes (R"({"length":"big-endian"})"), sixtyFourBit));
    // A non-final first fragment is still logged as a message of its own.
    ASSERT_TRUE (harness.arranger.sendFrame (FakeArranger::opcodeText, bytes (R"({"first":"part"})"), notFinal));
    // The continuation frame, the binary frame, reserved opcode 0x3 and the empty text frame are
    // all passed over without being logged or dropping the link.
    ASSERT_TRUE (harness.arranger.sendFrame (0x0, bytes (R"({"continuation":1})")));
    ASSERT_TRUE (harness.arranger.sendFrame (FakeArranger::opcodeBinary, bytes (R"({"binary":1})")));
    ASSERT_TRUE (harness.arranger.sendFrame (0x3, bytes (R"({"reserved":1})")));
    ASSERT_TRUE (harness.arranger.sendFrame (FakeArranger::opcodeText, {}));
    // The last text frame is delivered in order after the frames that were passed over.
    ASSERT_TRUE (harness.deliver (R"({"last":1})"));

    EXPECT_EQ (harness.client->getDebugLogs().received,
               juce::StringArray (R"({"length":"big-endian"})", R"({"first":"part"})", R"({"last":1})"));
    EXPECT_EQ (harness.arranger.getConnectionCount(), 1);
    EXPECT_TRUE (harness.client->getSnapshot().connected);
}

TEST (TomberApiClientFrames, IllFormedUtf8InATextFrameIsReadWithReplacementCharacters)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());

    // A three-byte sequence cut after its second byte, inside a string.
    juce::MemoryBlock payload = bytes (R"({"name":")");
    // The first two bytes of a three-byte UTF-8 sequence, cut before its third; the client reads
    // them as one U+FFFD replacement character.
    const juce::uint8 cutSequence[] = { 0xe2, 0x82 };
    payload.append (cutSequence, sizeof (cutSequence));
    payload.append ("\"}", 2);

    ASSERT_TRUE (harness.arranger.sendFrame (FakeArranger::opcodeText, payload));
    ASSERT_TRUE (harness.deliver (R"({"last":1})"));

    EXPECT_EQ (harness.client->getDebugLogs().received,
               juce::StringArray (juce::String::fromUTF8 ("{\"name\":\"\xef\xbf\xbd\"}"), R"({"last":1})"));
}

TEST (TomberApiClientFrames, LargestTextFrameIsAcceptedAndLoggedShortened)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());

    const juce::String prefix (R"({"x":")"), suffix (R"("})");
    // Pads between the prefix and suffix to exactly 262144 bytes; everything is ASCII, so
    // characters and bytes match.
    const auto message = prefix + juce::String::repeatedString ("a", 262144 - prefix.length() - suffix.length()) + suffix;
    ASSERT_EQ (message.getNumBytesAsUTF8(), 262144u);

    ASSERT_TRUE (harness.deliver (message));
    const auto logged = harness.client->getDebugLogs().received;
    ASSERT_EQ (logged.size(), 1);
    // The log keeps only the first 32768 characters of the message.
    EXPECT_EQ (logged[0], message.substring (0, 32768));
    EXPECT_TRUE (harness.client->getSnapshot().connected);
}

TEST (TomberApiClientFrames, ServerPingIsAnsweredWithAMaskedPongOfTheSamePayload)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.arranger.sendPing (bytes ("abc")));
    ASSERT_TRUE (harness.arranger.waitForFrameCount (FakeArranger::opcodePong, 1, patience));

    const auto pong = harness.arranger.getFrames (FakeArranger::opcodePong).front();
    // Pongs, like every client frame, are masked and sent as one final frame.
    EXPECT_TRUE (pong.masked);
    EXPECT_TRUE (pong.fin);
    EXPECT_EQ (pong.getText(), "abc");
}

TEST (TomberApiClientFrames, ClientFramesAreSingleMaskedFramesWithTheShortestLength)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());

    struct Case
    {
        int size;
        std::vector<juce::uint8> header; // the bytes before the masking key
    };

    // 0x81 is FIN plus the text opcode. The second byte carries the mask bit 0x80 plus the length:
    // 125 directly, 0xfe with a 16-bit length for 126 to 65535, and 0xff with a 64-bit length for
    // 65536.
    const Case cases[] = {
        { 125, { 0x81, 0x80 | 125 } },
        { 126, { 0x81, 0xfe, 0x00, 126 } },
        { 65535, { 0x81, 0xfe, 0xff, 0xff } },
        { 65536, { 0x81, 0xff, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00 } },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.size);
        const auto text = juce::String::repeatedString ("t", c.size);

        ASSERT_TRUE (harness.client->sendText (text));
        ASSERT_TRUE (harness.arranger.waitForFrameCount (FakeArranger::opcodeText, (int) i + 1, patience));

        const auto frame = harness.arranger.getFrames (FakeArranger::opcodeText).back();
        EXPECT_TRUE (frame.masked);
        EXPECT_EQ (frame.getText(), text);
        // The header is followed by a 4-byte masking key and then the payload, with nothing else.
        ASSERT_EQ (frame.wireBytes.getSize(), c.header.size() + 4 + (size_t) c.size);
        EXPECT_EQ (std::memcmp (frame.wireBytes.getData(), c.header.data(), c.header.size()), 0);
    }

    // Fresh keys, not one fixed key.
    std::set<juce::uint32> keys;

    for (auto& frame : harness.arranger.getFrames (FakeArranger::opcodeText))
        keys.insert (frame.maskingKey);

    EXPECT_GT (keys.size(), 1u);
}

TEST (TomberApiClientFrames, TextLongerThanTheLimitIsRefusedWithNothingWritten)
{
    TomberClientHarness harness;
    // Without a link, sendText refuses.
    EXPECT_FALSE (harness.client->sendText ("{}")); // not connected

    ASSERT_TRUE (harness.connect());
    // 262145 bytes is over the limit and refused; 262144 is accepted.
    EXPECT_FALSE (harness.client->sendText (juce::String::repeatedString ("x", 262145)));
    EXPECT_TRUE (harness.client->sendText (juce::String::repeatedString ("y", 262144)));

    // Written in order on one link: once the second request has arrived, the first would have too.
    ASSERT_TRUE (harness.arranger.waitForFrameCount (FakeArranger::opcodeText, 1, patience));
    const auto texts = harness.arranger.getFrames (FakeArranger::opcodeText);
    // Only one text frame arrives, so the refused text wrote nothing at all.
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0].payload.getSize(), 262144u);
    EXPECT_TRUE (texts[0].getText().startsWith ("y"));
}

//==============================================================================
TEST (TomberApiClientLink, WritesFromOtherThreadsLandOnlyOnAnOpenLinkAndNeverTorn)
{
    TomberClientHarness harness;
    // Every link opens with the styles browser at "/", before any writer's requests.
    harness.arranger.setMessagesOnConnect ({ R"({"browsers": {"id": 1, "value": {"styles": {"id": 2, "value": {"current_directory": {"id": 3, "value": "/"}}}}}})" });
    ASSERT_TRUE (harness.connect());

    std::atomic<bool> stopWriting { false };
    std::vector<std::thread> writers;

    // Three writers run every 300 µs until stopped: writer 0 sets style browser paths, and writers
    // 1 and 2 send numbered JSON texts.
    for (int w = 0; w < 3; ++w)
    {
        writers.emplace_back ([&, w]
                              {
                                  for (int n = 0; ! stopWriting; ++n)
                                  {
                                      if (w == 0)
                                          harness.client->setBrowserPath ("styles", "/Folder " + juce::String (n) + "/");
                                      else
                                          harness.client->sendText (R"({"writer":)" + juce::String (w) + R"(,"n":)" + juce::String (n) + "}");

                                      std::this_thread::sleep_for (std::chrono::microseconds (300));
                                  }
                              });
    }

    // Links that never finish their handshake alternate with links that come up and are cut.
    for (int round = 0; round < 5; ++round)
    {
        harness.arranger.setSilentHandshake();
        // The reconnect after this drop is accepted but never answered, so its link never opens.
        harness.arranger.dropConnection();
        const auto silentLink = harness.arranger.getConnectionCount();
        ASSERT_TRUE (harness.arranger.waitForConnectionCount (silentLink + 1, patience));
        // The handshake has not finished, so sendText refuses.
        EXPECT_FALSE (harness.client->sendText ("{}"));
        // The client gives up on the silent handshake and closes that connection.
        ASSERT_TRUE (harness.arranger.waitForClose (silentLink, patience));

        // The client tries again after its pause, and on a busy machine that attempt may still
        // meet the silent fake: the link that comes up is the newest one once it reports.
        harness.arranger.useSwitchingProtocolsReply();
        ASSERT_TRUE (harness.arranger.waitForConnectionCount (silentLink + 2, patience));
        ASSERT_TRUE (FakeArranger::waitUntil ([&] { return harness.client->getSnapshot().connected; }, patience));
        // The newest connection is the one that came up.
        const auto openLink = harness.arranger.getConnectionCount() - 1;
        ASSERT_TRUE (FakeArranger::waitUntil ([&] { return harness.arranger.getConnection (openLink).repliedAtMs > 0.0; }, patience));
        // At least one writer's text must land on the open link before the next round cuts it.
        ASSERT_TRUE (FakeArranger::waitUntil ([&] { return ! harness.arranger.getFrames (FakeArranger::opcodeText, openLink).empty(); }, patience));
    }

    stopWriting = true;

    for (auto& writer : writers)
        writer.join();

    const auto frames = harness.arranger.getFrames();
    std::map<int, int> framesPerLink;

    for (auto& frame : frames)
    {
        ++framesPerLink[frame.connection];
        // Every frame is masked, and every text frame parses as whole JSON, which interleaved
        // writes would garble.
        EXPECT_TRUE (frame.masked);

        if (frame.opcode == FakeArranger::opcodeText)
        {
            juce::var parsed;
            EXPECT_TRUE (juce::JSON::parse (frame.getText(), parsed).wasOk()) << frame.getText();
        }
        else
        {
            EXPECT_TRUE (frame.opcode == FakeArranger::opcodePing || frame.opcode == FakeArranger::opcodePong);
        }
    }

    for (int i = 0; i < harness.arranger.getConnectionCount(); ++i)
    {
        SCOPED_TRACE (i);
        const auto link = harness.arranger.getConnection (i);
        EXPECT_EQ (link.upgradeRequest.toString(), expectedUpgradeRequest (harness.arranger.getPort()));

        // A link that never got a handshake reply carried no frames, so no write went out before a
        // link was open.
        if (link.repliedAtMs == 0.0)
        {
            EXPECT_EQ (framesPerLink[i], 0);
        }
    }

    // The client's sent log recorded writes.
    EXPECT_GT (harness.client->getDebugLogs().sent.size(), 0);
}
