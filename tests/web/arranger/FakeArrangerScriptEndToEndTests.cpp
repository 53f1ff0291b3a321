// The arranger client against the standalone fake arranger script, the one people run by
// hand next to the program. Each test runs in a network namespace of its own.

#include "support/FakeArranger.h"
#include "support/TomberTestTiming.h"
#include "web/arranger/TomberApiClient.h"

#include <gtest/gtest.h>

using namespace corvanta;
using corvanta::test::FakeArranger;

namespace
{
constexpr int patience = 10000;

/** The script as a child process, listening on an ephemeral loopback port. */
class FakeArrangerScript
{
public:
    explicit FakeArrangerScript (const juce::StringArray& extraArguments)
    {
        juce::StringArray arguments { "/usr/bin/python3", juce::String (CORVANTA_SOURCE_DIR) + "/tools/fake-arranger.py",
                                      "--port", "0", "--no-stdin", "--quiet" };
        arguments.addArray (extraArguments);

        if (! process.start (arguments, juce::ChildProcess::wantStdOut))
            return;

        // The first line names the port: "listening on 127.0.0.1:PORT".
        juce::String line;
        char character = 0;

        while (process.readProcessOutput (&character, 1) == 1 && character != '\n')
            line << character;

        port = line.fromLastOccurrenceOf (":", false, false).getIntValue();
    }

    ~FakeArrangerScript()
    {
        stop();
    }

    void stop()
    {
        if (process.isRunning())
            process.kill();

        process.waitForProcessToFinish (5000);
    }

    int port = 0;

private:
    juce::ChildProcess process;
};

std::unique_ptr<web::TomberApiClient> makeClient (int port)
{
    web::TomberApiClient::Options options;
    options.port = port;
    options.timing = test::tenthScaleTiming();
    return std::make_unique<web::TomberApiClient> (options);
}
} // namespace

TEST (FakeArrangerScript, ServesItsTreeAnswersHeartbeatsAndHonoursRequests)
{
    FakeArrangerScript script ({ "--echo" });
    ASSERT_GT (script.port, 0);

    auto client = makeClient (script.port);
    client->start();

    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return client->getSnapshot().tempoBpm == 120; }, patience));

    auto snapshot = client->getSnapshot();
    EXPECT_TRUE (snapshot.connected);
    EXPECT_EQ (snapshot.findBrowser ("styles")->items.size(), 3u);
    EXPECT_EQ (snapshot.findBrowser ("styles")->activePath, "/(070) Ballad.sty");
    EXPECT_EQ (snapshot.styleMemoryNames, juce::StringArray ("Intro", "Verse", "Chorus", "Ending"));
    EXPECT_EQ (snapshot.bankMemoryNames.size(), 16);
    EXPECT_EQ (snapshot.padNames, juce::StringArray ("Pad 0", "Pad 1", "", ""));

    ASSERT_TRUE (client->setBrowserPath ("styles", "/Pop/"));
    EXPECT_TRUE (client->waitForDirectory ("styles", "/Pop/"));

    ASSERT_TRUE (client->activateFile ("styles", "/(071) Swing.sty"));
    EXPECT_TRUE (client->waitForStylesRevisionAbove (0));
    EXPECT_EQ (client->getSnapshot().findBrowser ("styles")->activePath, "/(071) Swing.sty");

    // Five heartbeat periods with every ping answered: still the first link.
    juce::Thread::sleep (5 * test::tenthScaleTiming().heartbeatPeriodMs);
    EXPECT_TRUE (client->getSnapshot().connected);
    EXPECT_EQ (client->getDebugLogs().browserReceived.size(), 3); // the tree and the two echoed requests

    // With the arranger gone the link drops and, three refusals later, it is unavailable.
    script.stop();
    EXPECT_TRUE (FakeArranger::waitUntil ([&] { return client->getSnapshot().unavailable; }, patience));
    client->stop();
}

TEST (FakeArrangerScript, HandshakesItRefusesNeverBringTheLinkUp)
{
    for (auto* mode : { "wrong-status", "silence", "cut-off" })
    {
        SCOPED_TRACE (mode);
        FakeArrangerScript script ({ "--handshake", mode });
        ASSERT_GT (script.port, 0);

        auto client = makeClient (script.port);
        int calls = 0;
        bool everConnected = false;
        client->onStateChanged = [&] (const web::TomberStateChange&)
        {
            ++calls;
            everConnected = everConnected || client->getSnapshot().connected;
        };

        client->start();
        EXPECT_TRUE (FakeArranger::waitUntil ([&] { return client->getSnapshot().unavailable; }, patience));
        client->stop();

        EXPECT_FALSE (everConnected);
        EXPECT_EQ (calls, 1);
    }
}
