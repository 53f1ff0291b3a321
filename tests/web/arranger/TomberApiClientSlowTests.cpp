// The arranger link at its real timing: 3 s heartbeats, 1.2 s pauses.

#include "support/TomberClientHarness.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace corvanta;
using corvanta::test::FakeArranger;
using corvanta::test::TomberClientHarness;

TEST (TomberApiClientRealTiming, UnansweredPingsAt3And6And9SecondsDropTheLinkAt12AndItComesBackAtOnce)
{
    // The fake arranger is set to stay silent on pings, so every heartbeat goes unanswered.
    // Waiting for a second connection shows that the client dropped the link and dialled again.
    TomberClientHarness harness ((web::TomberApiClient::Timing()));
    harness.arranger.setAnswerPings (false);
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.arranger.waitForConnectionCount (2, 30000));

    const auto link = harness.arranger.getConnection (0);
    const auto pings = harness.arranger.getFrames (FakeArranger::opcodePing, 0);
    ASSERT_EQ (pings.size(), 3u);

    for (size_t i = 0; i < pings.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        // Ping i is expected one 3000 ms interval per index after the arranger replied, so at
        // 3000, 6000 and 9000 ms. The check allows it to arrive 10 ms early and up to 2 s late.
        const auto expectedAt = link.repliedAtMs + 3000.0 * (double) (i + 1);
        EXPECT_GE (pings[i].receivedAtMs, expectedAt - 10);
        EXPECT_LT (pings[i].receivedAtMs, expectedAt + 2000);
    }

    // Three unanswered pings are not enough to close the link; it closes only after a fourth
    // interval has passed, 12000 ms after the reply.
    EXPECT_GE (link.closedAtMs, link.repliedAtMs + 12000 - 10);

    // The link lasted long, so no pause comes before the next attempt.
    EXPECT_LT (harness.arranger.getConnection (1).acceptedAtMs - link.closedAtMs, 1000);
}

TEST (TomberApiClientRealTiming, ThirdRefusalSetsUnavailableAfterTwoPausesAndStopEndsThePause)
{
    // Binding a listener to port 0 lets the system pick a free port. The socket is closed when the
    // block ends, so nothing listens there and every connection attempt is refused.
    int port = 0;

    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        port = probe.getBoundPort();
    }

    web::TomberApiClient::Options options;
    options.port = port;
    web::TomberApiClient client (options);

    std::atomic<int> callCount { 0 };
    client.onStateChanged = [&] (const web::TomberStateChange&) { ++callCount; };

    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.start();

    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return client.getSnapshot().unavailable; }, 10000));
    // Unavailability may be reported no sooner than 2400 ms after start, which is two 1.2 s pauses
    // between three refused attempts.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 2400 - 10);
    EXPECT_EQ (callCount.load(), 1);

    ASSERT_TRUE (FakeArranger::waitUntil ([&] { return client.getAttemptCount() >= 3; }, 10000)); // the pause after the third failure has begun
    const auto stopping = juce::Time::getMillisecondCounterHiRes();
    client.stop();

    // The limit of 800 ms is well under the 1.2 s pause, so stop must cut the pause short rather
    // than wait it out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - stopping, 800);
    EXPECT_FALSE (client.getSnapshot().unavailable);
    // Stopping clears the unavailable flag without firing onStateChanged again, so the count stays
    // at the single call made earlier.
    EXPECT_EQ (callCount.load(), 1);
}
