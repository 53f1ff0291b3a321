#include "PageHeartbeat.h"

namespace corvanta::web
{
PageHeartbeat::PageHeartbeat (std::function<void (const juce::String&)> sendToPages)
    : juce::Thread ("Corvanta page heartbeat"),
      send (std::move (sendToPages))
{
}

PageHeartbeat::~PageHeartbeat()
{
    stop();
}

void PageHeartbeat::start()
{
    startThread();
}

void PageHeartbeat::stop()
{
    // The thread only waits between sends, and a send never blocks on a slow page.
    signalThreadShouldExit();
    notify();
    stopThread (2000);
}

void PageHeartbeat::run()
{
    // Made once: every page gets the same text, and the server copies nothing per page.
    const juce::String text (message);

    while (! threadShouldExit())
    {
        wait (intervalMilliseconds);

        if (! threadShouldExit())
            send (text);
    }
}
} // namespace corvanta::web
