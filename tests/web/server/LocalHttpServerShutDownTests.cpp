// Stopping the server while devices flood it: stop ends in bounded time by its own rules,
// never touches what it has let go of, and a new start serves at once.

#include "support/RecordingHttpServer.h"
#include "support/SocketInspection.h"
#include "support/TestTcpClient.h"
#include "support/Waiting.h"
#include "web/server/WebSocketFrameCodec.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

using namespace corvanta;
using corvanta::test::RecordingHttpServer;
using corvanta::test::TestTcpClient;

namespace
{
constexpr int pageCount = 32;
constexpr int flooderCount = 8;

int freePort()
{
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    return probe.getBoundPort();
}

bool isWritable (int handle)
{
    pollfd descriptor { handle, POLLOUT, 0 };
    return ::poll (&descriptor, 1, 0) > 0;
}

/** A peer that sends pings as fast as it can and never reads the pongs. */
class PingFlooder
{
public:
    explicit PingFlooder (int port)
        : client (port, 4096)
    {
        // A guard only: the server's end of the connection ends every send long before.
        const timeval tenSeconds { 10, 0 };
        ::setsockopt (client.getHandle(), SOL_SOCKET, SO_SNDTIMEO, &tenSeconds, sizeof (tenSeconds));
    }

    ~PingFlooder()
    {
        done = true;

        if (thread.joinable())
            thread.join();
    }

    bool open() { return test::openWebSocket (client); }

    /** The server's end of this connection, found once the connection was accepted. */
    int findServerEnd() const { return test::findAcceptedSocketForPeerPort (client.getLocalPort()); }

    void startFlooding()
    {
        std::string pings;

        for (int i = 0; i < 64; ++i)
            pings += test::makeClientFrame (web::WebSocketFrameCodec::pingFrame, std::string (125, 'p'));

        thread = std::thread ([this, pings]
                              {
                                  while (! done && client.send (pings))
                                  {
                                  }
                              });
    }

private:
    TestTcpClient client;
    std::atomic<bool> done { false };
    std::thread thread;
};
} // namespace

TEST (LocalHttpServerConcurrency, StopUnderAPingFloodEndsWithinTwoSecondsAndANewStartServesAtOnce)
{
    web::LocalHttpServerOptions options;
    options.port = freePort();
    options.maximumSessions = pageCount + flooderCount;
    auto server = std::make_unique<RecordingHttpServer> (options);

    constexpr int rounds = 10;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));

        ASSERT_TRUE (server->start());
        ASSERT_EQ (server->getPort(), options.port);

        {
            TestTcpClient firstLoad (options.port);
            firstLoad.send ("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            ASSERT_EQ (firstLoad.receiveUntilClosed (5000), RecordingHttpServer::okReply);
        }

        // Eight pages from each of four devices: every one within its device's share.
        std::vector<std::unique_ptr<TestTcpClient>> pages;

        for (int i = 0; i < pageCount; ++i)
        {
            const auto address = "127.0.0." + std::to_string (2 + i / 8);
            pages.push_back (std::make_unique<TestTcpClient> (options.port, 0, address.c_str()));
            ASSERT_TRUE (test::openWebSocket (*pages.back())) << "page " << i;
        }

        std::vector<std::unique_ptr<PingFlooder>> flooders;
        std::vector<int> serverEnds;

        for (int i = 0; i < flooderCount; ++i)
        {
            flooders.push_back (std::make_unique<PingFlooder> (options.port));
            ASSERT_TRUE (flooders.back()->open()) << "flooder " << i;
            serverEnds.push_back (flooders.back()->findServerEnd());
            ASSERT_GE (serverEnds.back(), 0);

            // A small send buffer on the server's end: its pongs back up after a few pings.
            const int smallBuffer = 4096;
            ::setsockopt (serverEnds.back(), SOL_SOCKET, SO_SNDBUF, &smallBuffer, sizeof (smallBuffer));
        }

        ASSERT_TRUE (test::waitFor ([&] { return server->getServer().getStats().sessionCount == pageCount + flooderCount; }, 10000));

        for (auto& flooder : flooders)
            flooder->startFlooding();

        // Every flooder's connection now has pongs that the server cannot write.
        ASSERT_TRUE (test::waitFor ([&]
                                    {
                                        for (auto handle : serverEnds)
                                            if (isWritable (handle))
                                                return false;

                                        return true;
                                    },
                                    10000));

        server->getServer().broadcast ("feedback");

        const auto closedBefore = server->getClosedSessions().size();
        const auto stopping = juce::Time::getMillisecondCounterHiRes();

        // The last round lets the server go altogether, as quitting does.
        if (round == rounds - 1)
            server.reset();
        else
            server->stop();

        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - stopping, 2000.0);

        if (server != nullptr)
        {
            EXPECT_EQ (server->getClosedSessions().size(), closedBefore + pageCount + flooderCount);
            EXPECT_EQ (server->getServer().getStats().sessionCount, 0);
        }

        for (auto& page : pages)
            EXPECT_TRUE (page->waitForClose (5000));
    }
}
