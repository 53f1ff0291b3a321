#include "TomberClientHarness.h"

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
        const auto snapshot = client->getSnapshot();
        const juce::ScopedLock lock (callLock);
        calls.push_back ({ change, snapshot.connected, snapshot.unavailable, juce::Time::getMillisecondCounterHiRes() });
    };
}

TomberClientHarness::~TomberClientHarness()
{
    client->stop();
}

bool TomberClientHarness::connect (int timeoutMs)
{
    client->start();
    return FakeArranger::waitUntil ([this] { return client->getSnapshot().connected; }, timeoutMs);
}

bool TomberClientHarness::deliver (const juce::String& text, int timeoutMs)
{
    const auto before = client->getDebugLogs().received.size();

    if (! arranger.sendText (text))
        return false;

    return FakeArranger::waitUntil ([this, before] { return client->getDebugLogs().received.size() > before; }, timeoutMs);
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
    return FakeArranger::waitUntil ([this, count] { return getCallCount() >= count; }, timeoutMs);
}
} // namespace corvanta::test
