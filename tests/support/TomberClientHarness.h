#pragma once

#include "support/FakeArranger.h"
#include "support/TomberTestTiming.h"
#include "web/arranger/TomberApiClient.h"

#include <memory>
#include <vector>

namespace corvanta::test
{
/** A fake arranger and an arranger client pointed at it, with every onStateChanged call
    recorded together with the flags the client showed at that moment. */
class TomberClientHarness
{
public:
    struct Call
    {
        web::TomberStateChange change;
        bool connected = false;
        bool unavailable = false;
        double atMs = 0.0;
    };

    explicit TomberClientHarness (const web::TomberApiClient::Timing& timing = tenthScaleTiming());
    ~TomberClientHarness();

    /** Starts the client and waits for its first link and the onStateChanged call that
        reports it; false when it did not come up. */
    bool connect (int timeoutMs = 5000);

    /** Sends one text message and waits until the client has handled it completely,
        including its onStateChanged call. */
    bool deliver (const juce::String& text, int timeoutMs = 5000);

    /** Waits until the client has handled everything sent so far: the client reads in
        order, so once it answers a ping sent now, the messages before it are done. */
    bool settle (int timeoutMs = 5000);

    std::vector<Call> getCalls() const;
    int getCallCount() const;
    bool waitForCallCount (int count, int timeoutMs);

    FakeArranger arranger;
    std::unique_ptr<web::TomberApiClient> client;

private:
    mutable juce::CriticalSection callLock;
    int settleCount = 0;
    std::vector<Call> calls;
};
} // namespace corvanta::test
