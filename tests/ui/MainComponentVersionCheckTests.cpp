// The main component asks for the latest published version once, half a second after it was
// built, and shows the update panel only for a newer one.

#include "support/BridgeTestClients.h"
#include "support/FakeArranger.h"
#include "support/FakeMidiPortBackend.h"
#include "support/MessageLoop.h"
#include "support/ScriptedHttpServer.h"
#include "support/SettingsStoreForTests.h"
#include "ui/MainComponentTestAccess.h"

#include <gtest/gtest.h>

using namespace corvanta;
using Access = MainComponentTestAccess;
using test::ScriptedHttpServer;

namespace
{
class MainComponentVersionCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearSettingsStore();
        arranger.stopListening();
    }

    std::unique_ptr<MainComponent> create (const ScriptedHttpServer& server)
    {
        auto options = test::makeLoopbackBridgeOptions (arranger.getPort());
        // A ten-minute pause after failure keeps the unreachable arranger from causing retries
        // during a test.
        options.arranger.timing.pauseAfterFailureMs = 600000;
        auto component = std::make_unique<MainComponent> (midi, std::move (options));

        // Before the message loop runs, so before the delayed start of the check.
        Access::setUpdateOrigin (*component, "http://127.0.0.1:" + juce::String (server.getPort()));
        // Taken right after construction, so askedAt minus createdAt measures the delay from
        // construction to the request.
        createdAt = juce::Time::getMillisecondCounterHiRes();
        return component;
    }

    /** Serves the given version file and notes when it was asked for. */
    ScriptedHttpServer::Script serve (const std::string& versionFile)
    {
        // askedAt is atomic because it is written when a request reaches the script and read by
        // the test.
        return [this, versionFile] (const juce::String&)
        {
            askedAt = juce::Time::getMillisecondCounterHiRes();
            return ScriptedHttpServer::respond (200, versionFile);
        };
    }

    test::FakeMidiPortBackend midi;
    test::FakeArranger arranger;
    double createdAt = 0;
    std::atomic<double> askedAt { 0 };
};
} // namespace

TEST_F (MainComponentVersionCheckTest, ANewerVersionIsShownHalfASecondAfterStart)
{
    // The served version carries a trailing CRLF, which the check must tolerate. The installed
    // version is 1.0.0, as the expected message shows.
    ScriptedHttpServer server (serve ("1.0.1\r\n"));
    auto component = create (server);

    const auto& panel = Access::updatePanel (*component);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return panel.isVisible(); }, 5000));
    EXPECT_EQ (panel.getMessageText(), "Installed version: 1.0.0\nLatest version: 1.0.1\n\nA newer version of Corvanta is available.");
    // Allows 50 ms of slack below the half-second delay.
    EXPECT_GE (askedAt.load() - createdAt, 450.0);
    // Exactly one request: the check runs only once.
    EXPECT_EQ (server.getRequestCount(), 1);
}

TEST_F (MainComponentVersionCheckTest, TheSameOrAnUnreadableVersionShowsNothing)
{
    // "1.0.0" equals the installed version, while "v2" and "1.0.0-beta" must show nothing.
    for (auto* published : { "1.0.0", "v2", "1.0.0-beta" })
    {
        SCOPED_TRACE (published);
        ScriptedHttpServer server (serve (published));
        auto component = create (server);

        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return server.getRequestCount() == 1; }, 5000));
        // Waits after the request so that a reply which would show the panel has time to arrive.
        test::runMessageLoopFor (200);
        EXPECT_FALSE (Access::updatePanel (*component).isVisible());
    }
}

TEST_F (MainComponentVersionCheckTest, AComponentGoneBeforeTheDelayAsksNothing)
{
    ScriptedHttpServer server (serve ("9.0.0"));
    // The component is destroyed before the loop ever runs, and 800 ms covers the half-second
    // delay. So any request reaching the server would mean the check outlived its component.
    create (server) = nullptr;

    test::runMessageLoopFor (800);
    EXPECT_EQ (server.getRequestCount(), 0);
}

TEST_F (MainComponentVersionCheckTest, GoingAwayWhileTheServerIsSilentDoesNotWaitForIt)
{
    // This script stands for a silent server. The component is dropped only once the request has
    // reached the server.
    ScriptedHttpServer server ([] (const juce::String&) { return ScriptedHttpServer::Reply { {}, true }; });
    auto component = create (server);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return server.getRequestCount() == 1; }, 5000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Destroying the component must not block on the outstanding request.
    component = nullptr;

    // The request alone could take ten seconds.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
}
