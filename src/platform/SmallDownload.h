#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace corvanta::platform
{
/** Fetches a small document with an HTTP or HTTPS GET, with hard limits on its size and on the
    time it takes, so that a slow, silent or endless server can neither hold the caller up nor
    fill its memory.
*/
struct SmallDownload
{
    struct Limits
    {
        int connectTimeoutMs = 5000;
        int totalTimeoutMs = 10000;     // the whole request, redirects included
        size_t maximumBytes = 64 * 1024;
        int maximumRedirects = 5;
    };

    struct Result
    {
        bool complete = false;      // the whole body arrived within the limits
        int statusCode = 0;         // of the last response; 0 when none arrived
        juce::MemoryBlock body;     // only when complete
    };

    /** Blocking. Ends within the total time, or soon after cancelled turns true on another thread. */
    static Result fetch (const juce::String& url, const Limits& limits, const std::atomic<bool>& cancelled);
};
} // namespace corvanta::platform
