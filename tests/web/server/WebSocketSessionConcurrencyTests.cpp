#include "support/RecordingHttpServer.h"
#include "support/TestTcpClient.h"
#include "support/Waiting.h"
#include "web/server/WebSocketFrameCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <sys/socket.h>
#include <map>
#include <thread>

using namespace corvanta;
using corvanta::test::RecordingHttpServer;
using corvanta::test::ServerFrame;
using corvanta::test::TestTcpClient;
using Codec = web::WebSocketFrameCodec;

namespace
{
/** A text of the given length that begins with the label, so that a frame read whole can be
    told apart from one cut or joined with another. */
juce::String makeText (const std::string& label, int length)
{
    return juce::String (label) + "|" + juce::String::repeatedString ("x", std::max (0, length - (int) label.size() - 1));
}

std::string labelOf (const std::string& payload)
{
    return payload.substr (0, payload.find ('|'));
}

bool isWhole (const std::string& payload, size_t expectedLength)
{
    return payload.size() == expectedLength && payload.find_first_not_of ('x', payload.find ('|') + 1) == std::string::npos;
}

std::unique_ptr<TestTcpClient> openPage (RecordingHttpServer& server, int receiveBufferBytes = 0)
{
    auto page = std::make_unique<TestTcpClient> (server.getPort(), receiveBufferBytes);
    const auto expected = server.getOpenedSessions().size() + 1;

    if (! test::openWebSocket (*page) || ! test::waitFor ([&] { return server.getOpenedSessions().size() == expected; }, 5000))
        ADD_FAILURE() << "the page did not get a session";

    return page;
}
} // namespace

TEST (WebSocketSessionConcurrency, APageThatStopsReadingDelaysNoOtherPageAndGetsItsFramesInOrderLater)
{
    // A write that waited for the stalled page would hold the others far beyond their reads' limit.
    web::LocalHttpServerOptions options;
    options.frameWriteTimeoutMilliseconds = 60000;
    RecordingHttpServer server (options);
    server.reply = [] (RecordingHttpServer::SessionId, const juce::String& text) { return makeText ("reply-" + text.toStdString(), 5000); };
    ASSERT_TRUE (server.start());

    // The stalled page's own replies go the same way as the pushes; it stops reading at once.
    auto stalled = openPage (server, 4096);
    std::vector<std::unique_ptr<TestTcpClient>> reading;

    for (int i = 0; i < 3; ++i)
        reading.push_back (openPage (server));

    // About 750 kB: far more than the sockets hold, less than a page's queue may.
    constexpr int pushes = 100;
    constexpr int pushBytes = 7000;
    constexpr int commands = 10;

    for (int push = 0; push < pushes; ++push)
    {
        if (push % (pushes / commands) == 0)
            stalled->send (test::makeClientFrame (Codec::textFrame, std::to_string (push / (pushes / commands))));

        server.getServer().broadcast (makeText ("push-" + std::to_string (push), pushBytes));

        for (auto& page : reading)
        {
            ServerFrame frame;
            ASSERT_TRUE (test::readServerFrame (*page, frame, 5000)) << "push " << push;
            ASSERT_EQ (labelOf (frame.payload), "push-" + std::to_string (push));
            ASSERT_TRUE (isWhole (frame.payload, pushBytes));
        }
    }

    ASSERT_TRUE (test::waitFor ([&] { return server.getMessages().size() == commands; }, 5000));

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

        if (frame.firstByte == (0x80 | Codec::pongFrame) && ! answered)
        {
            ASSERT_EQ (frame.payload, "there?");
            answered = true;
            continue;
        }

        ASSERT_EQ (frame.firstByte, 0x81);
        const auto label = labelOf (frame.payload);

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

    EXPECT_EQ (server.getServer().getStats().sessionCount, 4);
    EXPECT_TRUE (server.getClosedSessions().empty());
}

TEST (WebSocketSessionConcurrency, PushesAndRepliesFromManyThreadsArriveWholeAndInTheOrderEachThreadMadeThem)
{
    // Under 1 MiB for each page in all, so that no page's queue can overflow however slowly
    // it reads.
    constexpr int pushers = 4;
    constexpr int pushesEach = 100;
    constexpr int commandsEach = 100;
    const std::vector<int> lengths { 20, 1000, 5000 };
    const auto lengthOf = [&] (int pusher, int push) { return lengths[(size_t) (pusher + push) % lengths.size()]; };

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        RecordingHttpServer server;
        server.reply = [] (RecordingHttpServer::SessionId, const juce::String& text) { return makeText ("reply-" + text.toStdString(), 300); };
        ASSERT_TRUE (server.start());

        // A page that reads at once takes most frames straight from the pushing thread; the
        // page with a small buffer that reads in small pieces has room for a frame's bytes again
        // and again while others wait for it, and its writer finishes frames half written while
        // the pushing threads go on.
        std::vector<std::unique_ptr<TestTcpClient>> pages;
        pages.push_back (openPage (server));
        pages.push_back (openPage (server));
        pages.push_back (openPage (server, 4096));
        const size_t smallReadsPage = 2;

        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        std::vector<std::string> failures (pages.size());

        for (int pusher = 0; pusher < pushers; ++pusher)
        {
            threads.emplace_back ([&, pusher]
            {
                while (! go)
                    std::this_thread::yield();

                for (int push = 0; push < pushesEach; ++push)
                    server.getServer().broadcast (makeText ("p" + std::to_string (pusher) + "-" + std::to_string (push), lengthOf (pusher, push)));
            });
        }

        for (size_t page = 0; page < pages.size(); ++page)
        {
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
                std::map<std::string, int> next;
                auto& failure = failures[page];
                std::string unread;
                const size_t chunkBytes = page == smallReadsPage ? 256 : 65536;

                for (int frames = 0; frames < pushers * pushesEach + commandsEach && failure.empty();)
                {
                    ServerFrame frame;

                    if (! test::takeServerFrame (unread, frame))
                    {
                        char chunk[65536];
                        pollfd descriptor { client->getHandle(), POLLIN, 0 };
                        const auto received = ::poll (&descriptor, 1, 10000) == 1 ? ::recv (client->getHandle(), chunk, chunkBytes, 0) : -1;

                        if (received <= 0)
                            failure = "frame " + std::to_string (frames) + " did not arrive";
                        else
                            unread.append (chunk, (size_t) received);

                        continue;
                    }

                    ++frames;
                    const auto label = labelOf (frame.payload);
                    const auto dash = label.rfind ('-');
                    const auto source = label.substr (0, dash);
                    const auto number = dash == std::string::npos ? -1 : std::stoi (label.substr (dash + 1));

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

        EXPECT_EQ (server.getServer().getStats().sessionCount, 3);
    }
}
