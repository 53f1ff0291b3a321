/*
 * Runs the heartbeat's own thread, which calls sendToPages once every intervalMilliseconds until
 * stopped, and builds the JSON text each page is sent.
 */
#include "PageHeartbeat.h"

#include <cmath>

namespace corvanta::web
{
PageHeartbeat::PageHeartbeat (std::function<void()> send)
    : juce::Thread ("Corvanta page heartbeat"),
      sendToPages (std::move (send))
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
    // notify wakes the thread's wait at once, so stop does not sit out the rest of an interval
    // before stopThread waits up to 2000 ms.
    notify();
    stopThread (2000);
}

juce::String PageHeartbeat::messageAt (double sentAt, const Link& link)
{
    // heardAgo is clamped at 0 and rounded to whole milliseconds, so it is never negative; sentAt
    // keeps three decimals.
    return "{\"type\":\"heartbeat\",\"sentAt\":" + juce::String (sentAt, 3)
         + ",\"heardAgo\":" + juce::String ((juce::int64) std::llround (juce::jmax (0.0, link.heardAgoMilliseconds)))
         + ",\"late\":" + (link.late ? "true" : "false")
         + ",\"heardBeat\":" + juce::String (link.heardBeat)
         + ",\"refused\":" + juce::String (link.refused) + "}";
}

void PageHeartbeat::run()
{
    while (! threadShouldExit())
    {
        wait (intervalMilliseconds);

        // Checked again after the wait, so a stop's notify does not lead to one last send.
        if (! threadShouldExit())
            sendToPages();
    }
}
} // namespace corvanta::web
