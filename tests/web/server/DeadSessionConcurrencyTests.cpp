#include "support/PingAnsweringPages.h"
#include "support/RecordingHttpServer.h"
#include "support/TestTcpClient.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::test::PingAnsweringPages;
using corvanta::test::RecordingHttpServer;
using corvanta::test::TestTcpClient;

// A device that lost its network leaves sessions that never close: their sockets completed
// the upgrade and then neither read nor answer. When the device, back again, is at its limit,
// a new page must still get a session, and no page that answers may be cut for it.
TEST (DeadSessionConcurrency, ADeviceAtItsLimitGetsANewSessionWhenItsOldOnesDoNotAnswerAndLivePagesStay)
{
    struct Case
    {
        const char* name;
        int silent;
        int live;
        int maximumSessions;
        bool admitted;
    };

    const Case cases[] = {
        { "every session of the device silent", 8, 0, 32, true },
        { "silent sessions beside live pages", 5, 3, 32, true },
        { "every session of the device live", 0, 8, 32, false },
        { "the whole server full, the device's sessions among them", 2, 2, 4, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        web::LocalHttpServerOptions options;
        options.maximumSessions = c.maximumSessions;
        options.pingAnswerMilliseconds = 2000;
        RecordingHttpServer server (options);
        ASSERT_TRUE (server.start());

        std::vector<std::unique_ptr<TestTcpClient>> silent;
        PingAnsweringPages live (server.getPort());

        for (int i = 0; i < c.silent; ++i)
        {
            silent.push_back (std::make_unique<TestTcpClient> (server.getPort()));
            ASSERT_TRUE (test::openWebSocket (*silent.back()));
        }

        for (int i = 0; i < c.live; ++i)
            ASSERT_TRUE (live.open());

        ASSERT_TRUE (test::waitFor ([&] { return server.getServer().getStats().sessionCount == c.silent + c.live; }, 5000));

        // The new page waits while the device's sessions are asked, then gets its answer.
        TestTcpClient next (server.getPort());
        next.send (test::makeUpgradeRequest());
        const auto reply = next.receiveUntil ("\r\n\r\n", 20000);

        if (c.admitted)
        {
            ASSERT_EQ (reply.rfind ("HTTP/1.1 101 Switching Protocols\r\n", 0), 0u) << reply;

            for (auto& page : silent)
                EXPECT_TRUE (page->waitForClose (5000));

            ASSERT_TRUE (test::waitFor ([&] { return server.getServer().getStats().sessionCount == c.live + 1; }, 5000));
        }
        else
        {
            EXPECT_EQ (reply.rfind ("HTTP/1.1 503 Bad Request\r\n", 0), 0u) << reply;
            EXPECT_EQ (server.getServer().getStats().sessionCount, c.live);
        }

        // Every live page is still there and still served.
        server.getServer().broadcast ("still here");

        for (size_t page = 0; page < live.size(); ++page)
        {
            EXPECT_TRUE (test::waitFor ([&] { return live.getTexts (page) == std::vector<std::string> { "still here" }; }, 5000)) << "page " << page;
            EXPECT_FALSE (live.isClosed (page));
        }
    }
}
