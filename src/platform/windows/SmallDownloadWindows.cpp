/*
 * Downloads a small HTTP body within limits on connection time, redirects, total time and size,
 * and can be abandoned from another thread. The calling thread connects and reads in 4 KB chunks.
 * Meanwhile a watchdog thread wakes every 50 ms and cancels the stream once the deadline passes or
 * the cancel flag is set. The two threads share done and stopped under one mutex.
 */
#include "platform/SmallDownload.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvanta::platform
{
SmallDownload::Result SmallDownload::fetch (const juce::String& url, const Limits& limits, const std::atomic<bool>& cancelled)
{
    Result result;
    juce::WebInputStream stream (juce::URL (url), false);
    stream.withConnectionTimeout (limits.connectTimeoutMs).withNumRedirectsToFollow (limits.maximumRedirects);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limits.totalTimeoutMs);
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool stopped = false;

    // Connecting and reading block inside the system's HTTP calls; cancelling the stream from
    // here ends them at the deadline or when the caller gives up.
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);

        // The predicate form rechecks done under the lock, so a notify sent before the wait began
        // is not lost.
        while (! finished.wait_for (lock, std::chrono::milliseconds (50), [&] { return done; }))
        {
            if (cancelled.load() || std::chrono::steady_clock::now() >= deadline)
            {
                stopped = true;
                stream.cancel();
                return;
            }
        }
    });

    juce::MemoryBlock body;
    bool tooLarge = false;

    if (stream.connect (nullptr))
    {
        result.statusCode = stream.getStatusCode();
        char buffer[4096];

        for (;;)
        {
            const auto count = stream.read (buffer, (int) sizeof (buffer));

            if (count <= 0)
                break;

            // Stops before appending: with a 10000-byte limit, 8192 bytes held and 4096 more read,
            // 12288 exceeds the limit.
            if (body.getSize() + (size_t) count > limits.maximumBytes)
            {
                tooLarge = true;
                break;
            }

            body.append (buffer, (size_t) count);
        }
    }

    const auto exhausted = stream.isExhausted() && ! stream.isError();

    {
        const std::lock_guard<std::mutex> lock (mutex);
        done = true;
    }

    finished.notify_all();
    // The join must come before returning, because the watchdog refers to this function's locals,
    // and stopped is only read safely afterwards.
    watchdog.join();

    // Only a fully read, error-free, uncancelled transfer within the size limit and with a status
    // code counts; otherwise the bytes read are discarded.
    result.complete = exhausted && ! tooLarge && ! stopped && result.statusCode != 0;

    if (result.complete)
        result.body = std::move (body);

    return result;
}
} // namespace corvanta::platform
