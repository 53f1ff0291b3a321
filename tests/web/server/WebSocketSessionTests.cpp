#include "support/RecordingHttpServer.h"
#include "support/TestTcpClient.h"
#include "support/Waiting.h"
#include "web/server/WebSocketFrameCodec.h"

#include <gtest/gtest.h>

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

    void startServer (web::LocalHttpServerOptions options = {})
    {
        server = std::make_unique<RecordingHttpServer> (options);
        ASSERT_TRUE (server->start());
    }

    std::unique_ptr<TestTcpClient> openPage (int receiveBufferBytes = 0)
    {
        auto page = std::make_unique<TestTcpClient> (server->getPort(), receiveBufferBytes);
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

    for (size_t length : { 125u, 126u, 65535u, 65536u })
        server->getServer().broadcast (juce::String::repeatedString ("a", (int) length));

    for (size_t length : { 125u, 126u, 65535u, 65536u })
    {
        SCOPED_TRACE (length);
        ServerFrame frame;
        ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
        EXPECT_EQ (frame.firstByte, 0x81);
        EXPECT_EQ (frame.payload, std::string (length, 'a'));
        EXPECT_EQ (frame.lengthBytes, frameHeaderBytes (length).substr (1));
    }
}

TEST_F (WebSocketSessionTest, TextsUpToTheFrameLimitReachTheHandlerAndRepliesGoBackToThatPage)
{
    server->reply = [] (RecordingHttpServer::SessionId, const juce::String& text) { return "got " + juce::String (text.length()); };
    auto page = openPage();
    auto otherPage = openPage();

    const std::string largest (4096, 'n');
    page->send (test::makeClientFrame (Codec::textFrame, "{\"action\":\"note\"}"));
    page->send (test::makeClientFrame (Codec::textFrame, largest));

    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.payload, "got 17");
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.payload, "got 4096");

    ASSERT_TRUE (waitForMessages (2));
    EXPECT_EQ (server->getMessages()[1], juce::String (largest));

    std::string nothing;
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

    for (const auto& [from, length] : std::vector<std::pair<size_t, size_t>> { { 0, 1 }, { 1, 3 }, { 4, 5 }, { 9, std::string::npos } })
    {
        page->send (split.substr (from, length));
        juce::Thread::sleep (20);
    }

    ASSERT_TRUE (waitForMessages (5));
    EXPECT_EQ (server->getMessages(), (std::vector<juce::String> { "one", "two", juce::String (largest), "three", "in pieces" }));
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

    size_t closedBefore = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto page = openPage();
        page->send (c.bytes);

        EXPECT_EQ (page->receiveUntilClosed (5000), "");
        ASSERT_TRUE (waitForSessionsClosed (++closedBefore));
    }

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
    EXPECT_EQ (frame.payload, "\x03\xe8" "bye");

    EXPECT_TRUE (page->waitForClose (5000));
    ASSERT_TRUE (waitForSessionsClosed (1));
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
    EXPECT_EQ (server->getMessages(), (std::vector<juce::String> { "first part", "last" }));
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);
}

TEST_F (WebSocketSessionTest, TextThatIsNotUtf8ArrivesWithReplacementCharacters)
{
    auto page = openPage();
    page->send (test::makeClientFrame (Codec::textFrame, "a\xff\xe2\x88" "b\xc3\xa9"));

    ASSERT_TRUE (waitForMessages (1));
    EXPECT_EQ (server->getMessages()[0], juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd\xef\xbf\xbd" "b\xc3\xa9")));
}

TEST_F (WebSocketSessionTest, AStalledPageNeitherDelaysTheOthersNorSurvivesAnOverfullQueue)
{
    // A page that stopped reading, with a small receive buffer so that its writes back up.
    auto stalled = openPage (4096);
    auto reading = openPage();
    const auto stalledId = server->getOpenedSessions().front();

    const auto push = juce::String::repeatedString ("p", 100000);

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

    server->getServer().broadcast ("still here");
    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*reading, frame, 5000));
    EXPECT_EQ (frame.payload, "still here");
}

TEST_F (WebSocketSessionTest, ATextAboveTheSizeLimitIsSkippedButTheSessionStays)
{
    auto page = openPage();
    server->getServer().broadcast (juce::String::repeatedString ("x", 262145));
    server->getServer().broadcast ("small");

    ServerFrame frame;
    ASSERT_TRUE (test::readServerFrame (*page, frame, 5000));
    EXPECT_EQ (frame.payload, "small");
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);
}

TEST_F (WebSocketSessionTest, AReplyThatCannotBeQueuedEndsTheSession)
{
    server->reply = [] (RecordingHttpServer::SessionId, const juce::String&) { return juce::String::repeatedString ("r", 262145); };
    auto page = openPage();
    page->send (test::makeClientFrame (Codec::textFrame, "x"));

    EXPECT_TRUE (page->waitForClose (5000));
    EXPECT_TRUE (waitForSessionsClosed (1));
}

TEST_F (WebSocketSessionTest, AFrameBegunMustBeFinishedInTimeButQuietPagesStay)
{
    web::LocalHttpServerOptions options;
    options.frameTimeoutMilliseconds = 500;
    startServer (options);

    auto quiet = openPage();
    auto stuck = openPage();

    // The first byte of a frame, then nothing.
    stuck->send (test::makeClientFrame (Codec::textFrame, "abc").substr (0, 1));

    EXPECT_TRUE (stuck->waitForClose (5000));
    ASSERT_TRUE (waitForSessionsClosed (1));

    // Well past the frame time without a byte: the quiet page's session is untouched.
    juce::Thread::sleep (1000);
    EXPECT_EQ (server->getServer().getStats().sessionCount, 1);

    quiet->send (test::makeClientFrame (Codec::textFrame, "still here"));
    ASSERT_TRUE (waitForMessages (1));
    EXPECT_EQ (server->getMessages()[0], "still here");
}
