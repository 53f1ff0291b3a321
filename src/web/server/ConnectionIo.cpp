/*
 * Moves bytes over a non-blocking socket handle: sendAll and receiveExact run the shared
 * transferAll loop with a send or a receive call, and receiveSome returns after its first
 * successful receive. Each try that reports wouldBlock is followed by waitForNextTry, which asks
 * waitStep how long it may wait, waits that long for readiness, then asks the stop check. A step
 * that times out just leads to another try. No state is kept between calls; everything comes in
 * through the arguments.
 */
#include "ConnectionIo.h"

#include "platform/SocketIo.h"

#include <algorithm>
#include <climits>

namespace corvanta::web
{
namespace
{
/** Moves bytes with the given non-waiting call until all are moved, waiting for readiness between tries. */
template <typename Byte, typename Transfer>
bool transferAll (int handle, bool forReading, Byte* bytes, size_t numberOfBytes, ConnectionIo::Clock::time_point deadline,
                  const ConnectionIo::StopCheck& shouldStop, int stepMilliseconds, Transfer transfer)
{
    while (numberOfBytes > 0)
    {
        // The transfer call takes an int count, so a larger request is moved in pieces of at most
        // INT_MAX bytes; 3,000,000,000 bytes take at least two calls.
        const auto moved = transfer (handle, bytes, (int) std::min (numberOfBytes, (size_t) INT_MAX));

        if (moved.status == platform::SocketTransfer::transferred)
        {
            // A partial transfer advances the pointer and shrinks the remaining count, so the next
            // try continues where this one stopped.
            bytes += moved.bytes;
            numberOfBytes -= (size_t) moved.bytes;
            continue;
        }

        // Any status other than transferred or wouldBlock ends the transfer with false at once;
        // only wouldBlock leads to a wait and another try.
        if (moved.status != platform::SocketTransfer::wouldBlock
            || ! ConnectionIo::waitForNextTry (handle, forReading, deadline, shouldStop, stepMilliseconds))
            return false;
    }

    return true;
}
} // namespace

bool ConnectionIo::waitForNextTry (int handle, bool forReading, Clock::time_point deadline,
                                   const StopCheck& shouldStop, int stepMilliseconds)
{
    const auto step = waitStep (deadline, stepMilliseconds);

    // A zero step with a finite deadline means the deadline has passed; under noDeadline the step
    // is the full maximumStep and is never read as expiry.
    if (step == 0 && deadline != noDeadline())
        return false;

    // A wait that times out is not a failure: it falls through to the stop check, and the caller
    // tries again.
    if (platform::waitForSocket (handle, forReading, step) == platform::SocketReadiness::failed)
        return false;

    // An empty stop check never ends the wait.
    return shouldStop == nullptr || ! shouldStop();
}

int ConnectionIo::waitStep (Clock::time_point deadline, int maximumStep)
{
    // noDeadline skips the clock and always allows the full step.
    if (deadline == noDeadline())
        return maximumStep;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    // With maximumStep 1000: 2500 ms left gives 1000, 300 ms left gives 300, and the negative
    // remainder of a passed deadline gives 0.
    return (int) std::clamp<long long> (left, 0, maximumStep);
}

bool ConnectionIo::sendAll (int handle, const void* data, size_t numberOfBytes, Clock::time_point deadline,
                            const StopCheck& shouldStop, int stepMilliseconds)
{
    return transferAll (handle, false, static_cast<const char*> (data), numberOfBytes, deadline,
                        shouldStop, stepMilliseconds,
                        [] (int h, const char* bytes, int count) { return platform::sendAvailable (h, bytes, count); });
}

bool ConnectionIo::receiveExact (int handle, void* destination, size_t numberOfBytes, Clock::time_point deadline,
                                 const StopCheck& shouldStop, int stepMilliseconds)
{
    return transferAll (handle, true, static_cast<char*> (destination), numberOfBytes, deadline, shouldStop, stepMilliseconds,
                        [] (int h, char* bytes, int count) { return platform::receiveAvailable (h, bytes, count); });
}

size_t ConnectionIo::receiveSome (int handle, void* destination, size_t capacity, Clock::time_point deadline,
                                  const StopCheck& shouldStop, int stepMilliseconds)
{
    for (;;)
    {
        const auto moved = platform::receiveAvailable (handle, destination, (int) std::min (capacity, (size_t) INT_MAX));

        // Returns the count of the first successful receive, which may be less than capacity; it
        // does not wait to fill the buffer.
        if (moved.status == platform::SocketTransfer::transferred)
            return (size_t) moved.bytes;

        // Every other ending, including a passed deadline or a stop request, reports 0.
        if (moved.status != platform::SocketTransfer::wouldBlock
            || ! waitForNextTry (handle, true, deadline, shouldStop, stepMilliseconds))
            return 0;
    }
}
} // namespace corvanta::web
