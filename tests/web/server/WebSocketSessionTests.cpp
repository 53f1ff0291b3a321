/*
 * Runs a RecordingHttpServer per test and talks to it through raw TCP clients that do the
 * WebSocket handshake, called pages. Through them it checks how sessions frame pushes and replies,
 * which incoming frames reach the handler, which ones end a session, and how ping, close, invalid
 * UTF-8, size limits and frame timeouts are handled. openPage waits until the server has recorded
 * the new session before a test pushes, so broadcasts cannot miss it. The concurrency tests push,
 * send and read from many threads at once and check that every frame arrives whole and in each
 * sender's order. They also check that a page that stops reading neither slows the others nor
 * loses frames, unless its queue overflows.
 */
#include "support/RecordingHttpServer.h"
#include "support/TestTcpClient.h"
#include "support/Waiting.h"
#include "web/server/WebSocketFrameCodec.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <thread>

using namespace corvanta;
using corvanta::test::RecordingHttpServer;
using corvanta::test::ServerFrame;
using corvanta::test::TestTcpClient;
using Codec = web::WebSocketFrameCodec;

namespace
{
class WebSocketSessionTest : public ::testing::Test
{
protected:
    void SetUp() override { startServer(); }

    // Replacing the pointer destroys any server already running, so a test can restart with its
    // own options.
    void startServer (web::LocalHttpServerOptions options = {})
    {
        server = std::make_unique<RecordingHttpServer> (options);
        ASSERT_TRUE (server->start());
    }

    std::unique_ptr<TestTcpClient> openPage (int receiveBufferBytes = 0)
    {
        auto page = std::make_unique<TestTcpClient> (server->getPort(), receiveBufferBytes);
        // Counted before the handshake so the wait below ends only once this page's own session is
        // recorded. The page is returned even on failure, so the test fails at its next read
        // instead of here.
        const auto expectedSessions = server->getOpenedSessions().size() + 1;

        if (! test::openWebSocket (*page)
            || ! test::waitFor ([&] { return server->getOpenedSessions().size() == expectedSessions; }, 5000))
            ADD_FAILURE() << "the page did not get a session";

        return page;
    }

    bool waitForMessages (size_t count)
    {
        return test::waitFor ([&] { return server->getMessages().size() >= count; }, 5000);
    }

    bool waitForSessionsClosed (size_t count)
    {
        return test::waitFor ([&] { return server->getClosedSessions().size() >= count; }, 5000);
    }

    std::unique_ptr<RecordingHttpServer> server;
};

/** The same, for the tests in which several threads push, reply and read at once. */
class WebSocketSessionConcurrency : public WebSocketSessionTest
{
};

/** A text of the given length that begins with the label, so that a frame read whole can be
    told apart from one cut or joined with another. */
juce::String makeText (const std::string& label, int length)
{
    // For example, label "push-3" with length 7000 gives "push-3|" and 6993 x's. The max keeps the
    // count from going negative, in which case the text is just the label and bar, longer than
    // asked.
    return juce::String (label) + "|" + juce::String::repeatedString ("x", std::max (0, length - (int) label.size() - 1));
}

std::string labelOf (const std::string& payload)
{
    // Without a bar the whole payload counts as the label.
    return payload.substr (0, payload.find ('|'));
}

bool isWhole (const std::string& payload, size_t expectedLength)
{
    // Checks the length and that only x's follow the first bar. With no bar, npos + 1 wraps to 0,
    // so the whole payload must be x's.
    return payload.size() == expectedLength && payload.find_first_not_of ('x', payload.find ('|') + 1) == std::string::npos;
}

// An unmasked final text header for the given length, used to check which length form the server
// chose.
std::string frameHeaderBytes (uint64_t length)
{
    uint8_t header[Codec::largestHeaderBytes];
    const auto size = Codec::writeHeader (0x81, length, nullptr, header);
    return std::string (reinterpret_cast<const char*> (header), size);
}
} // namespace

TEST_F (WebSocketSessionTest, PushedTextsArriveAsSingleUnmaskedTextFramesInOrder)
{
    auto page = openPage();

    // All four go out before any read, so they queue in order; the lengths straddle both
    // length-form boundaries.
    for (size_t length : { 125u, 126u, 65535u, 65536u })
        server->getServer().broadcast (juce::String::repeatedString ("a", (int) length));

    for (size_t length : { 125u, 126u, 65535u, 65536u })
    {
        SCOPED_TRACE (length);
        ServerFrame frame;
        ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
        EXPECT_EQ (frame.firstByte, 0x81);
        EXPECT_EQ (frame.payload, std::string (length, 'a'));
        // Comparing everything after the first byte checks both the smallest length form and the
        // missing mask bit.
        EXPECT_EQ (frame.lengthBytes, frameHeaderBytes (length).substr (1));
    }
}

TEST_F (WebSocketSessionTest, TextsUpToTheFrameLimitReachTheHandlerAndRepliesGoBackToThatPage)
{
    server->reply = [] (RecordingHttpServer::SessionId, const juce::String& text) { return "got " + juce::String (text.length()); };
    auto page = openPage();
    auto otherPage = openPage();

    const std::string largest (4096, 'n');
    // This text is 17 characters, hence "got 17" below.
    page->send (test::makeClientFrame (Codec::textFrame, "{\"action\":\"note\"}"));
    page->send (test::makeClientFrame (Codec::textFrame, largest));

    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.payload, "got 17");
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.payload, "got 4096");

    ASSERT_TRUE (waitForMessages (2));
    // The 4096-byte text, at the server-side limit, reaches the handler unchanged.
    EXPECT_EQ (server->getMessages()[1], juce::String (largest));

    std::string nothing;
    // A reply goes only to the page that sent the text; nothing reaches the other page within 300
    // ms.
    EXPECT_FALSE (otherPage->receiveExact (1, nothing, 300));
}

TEST_F (WebSocketSessionTest, FramesArriveWholeHoweverTheirBytesAreJoinedOrSplit)
{
    auto page = openPage();
    const std::string largest (4096, 'n');

    // Several frames in one write, the largest among them, as a busy page's presses arrive.
    page->send (test::makeClientFrame (Codec::textFrame, "one") + test::makeClientFrame (Codec::textFrame, "two")
                + test::makeClientFrame (Codec::textFrame, largest) + test::makeClientFrame (Codec::textFrame, "three"));

    // One frame in pieces that cut through its header, its key and its text; the pause only
    // lets each piece arrive on its own.
    const auto split = test::makeClientFrame (Codec::textFrame, "in pieces");

    // The frame is 2 header bytes, 4 key bytes and 9 text bytes. The pieces are the first byte;
    // the length byte and two key bytes; the other two key bytes and three text bytes; and the
    // rest.
    for (const auto& [from, length] : std::vector<std::pair<size_t, size_t>> { { 0, 1 }, { 1, 3 }, { 4, 5 }, { 9, std::string::npos } })
    {
        page->send (split.substr (from, length));
        juce::Thread::sleep (20);
    }

    ASSERT_TRUE (waitForMessages (5));
    EXPECT_EQ (server->getMessages(), (std::vector<juce::String> { "one", "two", juce::String (largest), "three", "in pieces" }));
    // Splitting and joining must not end the session.
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);
}

TEST_F (WebSocketSessionTest, FramesThatBreakTheRulesEndTheSessionWithoutAReply)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };

    const Case cases[] = {
        { "payload of 4097 bytes", test::makeClientFrame (Codec::textFrame, std::string (4097, 'x')) },
        // Refused from the length alone: nothing of this size is ever allocated or awaited.
        { "64-bit length", test::makeClientFrameHeader (Codec::textFrame, 0x7fffffffffffffffull) },
        { "65536 bytes announced", test::makeClientFrameHeader (Codec::binaryFrame, 65536) },
        { "unmasked frame", test::makeClientFrame (Codec::textFrame, "hello", true, false) },
        { "ping longer than 125 bytes", test::makeClientFrame (Codec::pingFrame, std::string (126, 'p')) },
        { "fragmented ping", test::makeClientFrame (Codec::pingFrame, "p", false) },
    };

    // Each case adds one closed session, so the wait target grows by one per case.
    size_t closedBefore = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh page per case, since each case ends its session.
        auto page = openPage();
        page->send (c.bytes);

        // The session ends with no bytes at all: no reply and no close frame.
        EXPECT_EQ (page->receiveUntilClosed (5000), "");
        ASSERT_TRUE (waitForSessionsClosed (++closedBefore));
    }

    // None of the refused frames reached the handler, and every session has ended.
    EXPECT_TRUE (server->getMessages().empty());
    EXPECT_EQ (server->getServer().getStats().sessionCount, 0);
}

TEST_F (WebSocketSessionTest, PingIsAnsweredWithItsOwnPayloadAndNothingReachesTheHandler)
{
    auto page = openPage();
    page->send (test::makeClientFrame (Codec::pingFrame, "\x01\x02\x03"));

    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.firstByte, 0x80 | Codec::pongFrame);
    EXPECT_EQ (frame.payload, "\x01\x02\x03");

    // A text after the ping is handled, so the ping kept the session open, and the handler saw
    // only that text.
    page->send (test::makeClientFrame (Codec::textFrame, "after"));
    ASSERT_TRUE (waitForMessages (1));
    EXPECT_EQ (server->getMessages(), (std::vector<juce::String> { "after" }));
}

TEST_F (WebSocketSessionTest, CloseFrameIsEchoedAndEndsTheSession)
{
    auto page = openPage();
    page->send (test::makeClientFrame (Codec::closeFrame, "\x03\xe8" "bye"));

    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.firstByte, 0x80 | Codec::closeFrame);
    // The close payload comes back byte for byte.
    EXPECT_EQ (frame.payload, "\x03\xe8" "bye");

    EXPECT_TRUE (page->waitForClose (5000));
    ASSERT_TRUE (waitForSessionsClosed (1));
    // The single opened session is the one closed.
    EXPECT_EQ (server->getClosedSessions(), server->getOpenedSessions());
}

TEST_F (WebSocketSessionTest, OtherFramesAreIgnoredAndEachTextFrameIsAWholeMessage)
{
    auto page = openPage();
    page->send (test::makeClientFrame (Codec::binaryFrame, "bin"));
    page->send (test::makeClientFrame (Codec::textFrame, ""));
    page->send (test::makeClientFrame (Codec::textFrame, "first part", false));
    page->send (test::makeClientFrame (Codec::continuationFrame, " second part"));
    page->send (test::makeClientFrame (Codec::pongFrame, "unasked"));
    page->send (test::makeClientFrame (Codec::textFrame, "last"));

    // Frames are read in order: once the last one has arrived, every one before it was handled.
    ASSERT_TRUE (test::waitFor ([&] { return ! server->getMessages().empty() && server->getMessages().back() == "last"; }, 5000));
    // The binary frame, the empty text, the continuation and the unasked pong give no message; the
    // text without FIN counts as a whole message.
    EXPECT_EQ (server->getMessages(), (std::vector<juce::String> { "first part", "last" }));
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);
}

TEST_F (WebSocketSessionTest, TextThatIsNotUtf8ArrivesWithReplacementCharacters)
{
    auto page = openPage();
    // A stray byte, an unfinished multi-byte sequence, then valid text including a valid two-byte
    // character.
    page->send (test::makeClientFrame (Codec::textFrame, "a\xff\xe2\x88" "b\xc3\xa9"));

    ASSERT_TRUE (waitForMessages (1));
    // Two replacement characters stand in for the stray byte and the cut sequence; the valid
    // character after b is kept.
    EXPECT_EQ (server->getMessages()[0], juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd\xef\xbf\xbd" "b\xc3\xa9")));
}

TEST_F (WebSocketSessionTest, AStalledPageNeitherDelaysTheOthersNorSurvivesAnOverfullQueue)
{
    // A page that stopped reading, with a small receive buffer so that its writes back up.
    auto stalled = openPage (4096);
    auto reading = openPage();
    // The stalled page was opened first, so its session is the first recorded.
    const auto stalledId = server->getOpenedSessions().front();

    const auto push = juce::String::repeatedString ("p", 100000);

    // 40 pushes of 100000 bytes each. The reading page must get each one within 5 s while the
    // stalled page's queue fills.
    for (int i = 0; i < 40; ++i)
    {
        server->getServer().broadcast (push);

        ServerFrame frame;
        ASSERT_TRUE (test::readServerFrame (*reading, frame, 5000)) << "push " << i;
        ASSERT_EQ (frame.payload.size(), 100000u);
    }

    // About 1 MiB waiting for the stalled page ends its session, and only that one.
    ASSERT_TRUE (waitForSessionsClosed (1));
    EXPECT_EQ (server->getClosedSessions(), (std::vector<RecordingHttpServer::SessionId> { stalledId }));
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);

    // Broadcasting still works after a session was dropped.
    server->getServer().broadcast ("still here");
    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*reading, frame, 5000));
    EXPECT_EQ (frame.payload, "still here");
}

TEST_F (WebSocketSessionTest, ATextAboveTheSizeLimitIsSkippedButTheSessionStays)
{
    auto page = openPage();
    // One character above the 262144 limit: this push is dropped, and the next one is the first
    // frame the page sees.
    server->getServer().broadcast (juce::String::repeatedString ("x", 262145));
    server->getServer().broadcast ("small");

    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.payload, "small");
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);
}

TEST_F (WebSocketSessionTest, AReplyThatCannotBeQueuedEndsTheSession)
{
    // The reply is one character over the limit, so it cannot be queued, and the session is
    // closed.
    server->reply = [] (RecordingHttpServer::SessionId, const juce::String&) { return juce::String::repeatedString ("r", 262145); };
    auto page = openPage();
    page->send (test::makeClientFrame (Codec::textFrame, "x"));

    EXPECT_TRUE (page->waitForClose (5000));
    EXPECT_TRUE (waitForSessionsClosed (1));
}

TEST_F (WebSocketSessionTest, AFrameBegunMustBeFinishedInTimeButQuietPagesStay)
{
    web::LocalHttpServerOptions options;
    // 500 ms to finish a frame once its first byte has arrived.
    options.frameTimeoutMilliseconds = 500;
    startServer (options);

    auto quiet = openPage();
    auto stuck = openPage();

    // The first byte of a frame, then nothing.
    stuck->send (test::makeClientFrame (Codec::textFrame, "abc").substr (0, 1));

    // The page that stopped mid-frame is closed once the frame time runs out.
    EXPECT_TRUE (stuck->waitForClose (5000));
    ASSERT_TRUE (waitForSessionsClosed (1));

    // Well past the frame time without a byte: the quiet page's session is untouched.
    juce::Thread::sleep (1000);
    // Only the stuck page's session was closed.
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);

    quiet->send (test::makeClientFrame (Codec::textFrame, "still here"));
    ASSERT_TRUE (waitForMessages (1));
    EXPECT_EQ (server->getMessages()[0], "still here");
}

TEST_F (WebSocketSessionConcurrency, APageThatStopsReadingDelaysNoOtherPageAndGetsItsFramesInOrderLater)
{
    // A write that waited for the stalled page would hold the others far beyond their reads' limit.
    web::LocalHttpServerOptions options;
    // A write to the stalled page will not time out during this test, so if a write waited on it
    // the reading pages would miss their 5 s reads. Cutting the stalled session off instead of
    // waiting is not what is tested here.
    options.frameWriteTimeoutMilliseconds = 60000;
    startServer (options);
    // Each reply is 5000 bytes and labelled with its command's text, for example "reply-3".
    server->reply = [] (RecordingHttpServer::SessionId, const juce::String& text) { return makeText ("reply-" + text.toStdString(), 5000); };

    // The stalled page's own replies go the same way as the pushes; it stops reading at once.
    auto stalled = openPage (4096);
    std::vector<std::unique_ptr<TestTcpClient>> reading;

    for (int i = 0; i < 3; ++i)
        reading.push_back (openPage());

    // About 750 kB: far more than the sockets hold, less than a page's queue may.
    constexpr int pushes = 100;
    constexpr int pushBytes = 7000;
    constexpr int commands = 10;

    for (int push = 0; push < pushes; ++push)
    {
        // Every tenth push sends the next command, "0" to "9", so replies are queued between the
        // pushes.
        if (push % (pushes / commands) == 0)
            stalled->send (test::makeClientFrame (Codec::textFrame, std::to_string (push / (pushes / commands))));

        server->getServer().broadcast (makeText ("push-" + std::to_string (push), pushBytes));

        for (auto& page : reading)
        {
            ServerFrame frame;
            ASSERT_TRUE (test::readServerFrame (*page, frame, 5000)) << "push " << push;
            ASSERT_EQ (labelOf (frame.payload), "push-" + std::to_string (push));
            ASSERT_TRUE (isWhole (frame.payload, pushBytes));
        }
    }

    // All 10 commands have been handled, so their replies are queued before the ping is sent.
    ASSERT_TRUE (test::waitFor ([&] { return server->getMessages().size() == commands; }, 5000));

    // A control frame must not land inside a frame that is half written.
    stalled->send (test::makeClientFrame (Codec::pingFrame, "there?"));

    // Now the stalled page reads: everything, each frame whole, the pushes in the order they
    // were made and the replies in the order of their commands.
    int nextPush = 0, nextReply = 0;
    bool answered = false;

    while (nextPush < pushes || nextReply < commands || ! answered)
    {
        ServerFrame frame;
        ASSERT_TRUE (test::readServerFrame (*stalled, frame, 5000)) << "after push " << nextPush << ", reply " << nextReply;

        // A pong is 0x8a with FIN set. The flag lets only one through; a second pong would fail
        // the text check below.
        if (frame.firstByte == (0x80 | Codec::pongFrame) && ! answered)
        {
            ASSERT_EQ (frame.payload, "there?");
            answered = true;
            continue;
        }

        ASSERT_EQ (frame.firstByte, 0x81);
        const auto label = labelOf (frame.payload);

        // rfind at position 0 is a starts-with test.
        if (label.rfind ("reply-", 0) == 0)
        {
            ASSERT_EQ (label, "reply-" + std::to_string (nextReply++));
            ASSERT_TRUE (isWhole (frame.payload, 5000));
        }
        else
        {
            ASSERT_EQ (label, "push-" + std::to_string (nextPush++));
            ASSERT_TRUE (isWhole (frame.payload, pushBytes));
        }
    }

    // All four sessions survive, the stalled one included.
    EXPECT_EQ (server->getServer().getStats().sessionCount, 4);
    EXPECT_TRUE (server->getClosedSessions().empty());
}

TEST_F (WebSocketSessionConcurrency, PushesAndRepliesFromManyThreadsArriveWholeAndInTheOrderEachThreadMadeThem)
{
    // Under 1 MiB for each page in all, so that no page's queue can overflow however slowly
    // it reads.
    constexpr int pushers = 4;
    constexpr int pushesEach = 100;
    constexpr int commandsEach = 100;
    const std::vector<int> lengths { 20, 1000, 5000 };
    // Lengths cycle with pusher plus push, for example pusher 1, push 4 gives index 5 % 3 = 2, so
    // 5000 bytes. Per page this comes to about 800 kB of pushes plus 100 × 300 bytes of replies.
    const auto lengthOf = [&] (int pusher, int push) { return lengths[(size_t) (pusher + push) % lengths.size()]; };

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // A fresh server each round; the previous one is destroyed.
        startServer();
        server->reply = [] (RecordingHttpServer::SessionId, const juce::String& text) { return makeText ("reply-" + text.toStdString(), 300); };

        // A page that reads at once takes most frames straight from the pushing thread; the
        // page with a small buffer that reads in small pieces has room for a frame's bytes again
        // and again while others wait for it, and its writer finishes frames half written while
        // the pushing threads go on.
        std::vector<std::unique_ptr<TestTcpClient>> pages;
        pages.push_back (openPage());
        pages.push_back (openPage());
        // This page has a 4096-byte receive buffer and its reader takes at most 256 bytes per
        // recv.
        pages.push_back (openPage (4096));
        const size_t smallReadsPage = 2;

        // Every thread spins on this flag, so pushing, sending and reading all start together.
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        // Each slot is written only by its page's reader thread and read only after the join.
        std::vector<std::string> failures (pages.size());

        for (int pusher = 0; pusher < pushers; ++pusher)
        {
            threads.emplace_back ([&, pusher]
            {
                while (! go)
                    std::this_thread::yield();

                for (int push = 0; push < pushesEach; ++push)
                    server->getServer().broadcast (makeText ("p" + std::to_string (pusher) + "-" + std::to_string (push), lengthOf (pusher, push)));
            });
        }

        for (size_t page = 0; page < pages.size(); ++page)
        {
            // Each page sends commands "0" to "99", and its replies come back labelled "reply-0"
            // to "reply-99".
            threads.emplace_back ([&, client = pages[page].get()]
            {
                while (! go)
                    std::this_thread::yield();

                for (int command = 0; command < commandsEach; ++command)
                    client->send (test::makeClientFrame (Codec::textFrame, std::to_string (command)));
            });

            // Each page's frames: the next number expected from each pusher and of its own replies.
            threads.emplace_back ([&, page, client = pages[page].get()]
            {
                // Keys are "p0" to "p3" and "reply"; a missing key starts at 0.
                std::map<std::string, int> next;
                auto& failure = failures[page];
                std::string unread;
                const size_t chunkBytes = page == smallReadsPage ? 256 : 65536;

                // Ends after 400 pushes and 100 replies, or at the first failure.
                for (int frames = 0; frames < pushers * pushesEach + commandsEach && failure.empty();)
                {
                    ServerFrame frame;

                    // When unread does not hold a whole frame yet, one more chunk is received and
                    // the loop tries again.
                    if (! test::takeServerFrame (unread, frame))
                    {
                        char chunk[65536];
                        pollfd descriptor { client->getHandle(), POLLIN, 0 };
                        // Waits up to 10 s for data, then takes at most chunkBytes. A timeout
                        // gives -1 and a closed connection gives 0, and both count as a failure.
                        const auto received = ::poll (&descriptor, 1, 10000) == 1 ? ::recv (client->getHandle(), chunk, chunkBytes, 0) : -1;

                        if (received <= 0)
                            failure = "frame " + std::to_string (frames) + " did not arrive";
                        else
                            unread.append (chunk, (size_t) received);

                        continue;
                    }

                    ++frames;
                    const auto label = labelOf (frame.payload);
                    // For "p2-17" the source is "p2" and the number 17; for "reply-5" they are
                    // "reply" and 5. A label with no dash gets -1 and fails.
                    const auto dash = label.rfind ('-');
                    const auto source = label.substr (0, dash);
                    const auto number = dash == std::string::npos ? -1 : std::stoi (label.substr (dash + 1));

                    // The compare uses the expected number and then moves it on, so each source
                    // must count 0, 1, 2 and so on with no gap.
                    if (frame.firstByte != 0x81 || number < 0 || number != next[source]++)
                        failure = "out of order, cut or joined: " + label.substr (0, 40);
                    else if (! isWhole (frame.payload, (size_t) (source == "reply" ? 300 : lengthOf (std::stoi (source.substr (1)), number))))
                        failure = "cut or joined: " + label;
                }
            });
        }

        go = true;

        for (auto& thread : threads)
            thread.join();

        for (size_t page = 0; page < pages.size(); ++page)
            EXPECT_EQ (failures[page], "") << "page " << page;

        // All three sessions survive the round.
        EXPECT_EQ (server->getServer().getStats().sessionCount, 3);
    }
}
