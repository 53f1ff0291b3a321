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

juce::String PageHeartbeat::messageAt (double sentAt)
{
    return "{\"type\":\"heartbeat\",\"sentAt\":" + juce::String (sentAt, 3) + "}";
}

void PageHeartbeat::run()
{
    while (! threadShouldExit())
    {
        wait (intervalMilliseconds);

        // Every page gets the same text, so the server encodes it once for all of them.
        if (! threadShouldExit())
            send (messageAt (juce::Time::getMillisecondCounterHiRes()));
    }
}
} // namespace corvanta::web
