/*
 * Pairs a FakeArranger with a TomberApiClient pointed at its port, and records each onStateChanged
 * call with the client's connected and unavailable flags and a high-resolution timestamp. calls is
 * only touched under callLock, and readers get a copy. deliver and settle rely on ping order: a
 * marker ping sent after a message proves the message was handled once its pong appears.
 */
#include "TomberClientHarness.h"

#include <algorithm>

namespace corvanta::test
{
TomberClientHarness::TomberClientHarness (const web::TomberApiClient::Timing& timing)
{
    web::TomberApiClient::Options options;
    options.port = arranger.getPort();
    options.timing = timing;

    client = std::make_unique<web::TomberApiClient> (options);
    client->onStateChanged = [this] (const web::TomberStateChange& change)
    {
        // The snapshot is taken before locking, so callLock is never held while calling into the
        // client.
        const auto snapshot = client->getSnapshot();
        const juce::ScopedLock lock (callLock);
        calls.push_back ({ change, snapshot.connected, snapshot.unavailable, juce::Time::getMillisecondCounterHiRes() });
    };
}

TomberClientHarness::~TomberClientHarness()
{
    // Stops the client in the body, before the members are destroyed, so no callback runs against
    // calls after it is gone.
    client->stop();
}

bool TomberClientHarness::connect (int timeoutMs)
{
    client->start();

    // The client shows the link before it calls onStateChanged about it; waiting for the call
    // leaves a test nothing in flight to count.
    return FakeArranger::waitUntil ([this]
                                    {
                                        const juce::ScopedLock lock (callLock);
                                        return std::any_of (calls.begin(), calls.end(), [] (const Call& call) { return call.connected; });
                                    },
                                    timeoutMs);
}

bool TomberClientHarness::deliver (const juce::String& text, int timeoutMs)
{
    return arranger.sendText (text) && settle (timeoutMs);
}

bool TomberClientHarness::settle (int timeoutMs)
{
    // Each settle uses a fresh marker, so a pong from an earlier settle cannot end this wait.
    const auto marker = "settle-" + juce::String (++settleCount);

    if (! arranger.sendPing ({ marker.toRawUTF8(), marker.getNumBytesAsUTF8() }))
        return false;

    return FakeArranger::waitUntil ([this, &marker]
                                    {
                                        // Searches every pong the arranger has collected for one
                                        // whose text is this marker.
                                        for (auto& pong : arranger.getFrames (FakeArranger::opcodePong))
                                            if (pong.getText() == marker)
                                                return true;

                                        return false;
                                    },
                                    timeoutMs);
}

std::vector<TomberClientHarness::Call> TomberClientHarness::getCalls() const
{
    const juce::ScopedLock lock (callLock);
    return calls;
}

int TomberClientHarness::getCallCount() const
{
    const juce::ScopedLock lock (callLock);
    return (int) calls.size();
}

bool TomberClientHarness::waitForCallCount (int count, int timeoutMs)
{
    // Waits for at least count calls, not exactly count, so extra calls do not make the wait fail.
    return FakeArranger::waitUntil ([this, count] { return getCallCount() >= count; }, timeoutMs);
}
} // namespace corvanta::test
