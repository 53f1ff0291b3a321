#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace corvanta::web
{
/** Reads and writes on a connection's raw socket handle without ever blocking in the
    system, waiting for readiness in steps. Shutting the socket down from another thread
    ends every wait at once; a caller's stop check ends it at the next step.
*/
struct ConnectionIo
{
    using Clock = std::chrono::steady_clock;

    /** Asked after every wait step; true gives up at once. */
    using StopCheck = std::function<bool()>;

    static constexpr int defaultStepMilliseconds = 1000;

    /** No time limit: for reads between messages only. Every write has a deadline. */
    static Clock::time_point noDeadline() { return Clock::time_point::max(); }

    static Clock::time_point deadlineAfter (int milliseconds) { return Clock::now() + std::chrono::milliseconds (milliseconds); }

    /** Sends every byte by the deadline, waiting while the peer's window is full. */
    static bool sendAll (int handle, const void* data, size_t numberOfBytes, Clock::time_point deadline,
                         const StopCheck& shouldStop = {}, int stepMilliseconds = defaultStepMilliseconds);

    /** Receives exactly the given number of bytes by the deadline. */
    static bool receiveExact (int handle, void* destination, size_t numberOfBytes, Clock::time_point deadline,
                              const StopCheck& shouldStop = {}, int stepMilliseconds = defaultStepMilliseconds);

    /** Receives whatever has arrived, up to capacity, waiting by the deadline for at least one
        byte; 0 when the peer closed, the socket failed or the time ran out. */
    static size_t receiveSome (int handle, void* destination, size_t capacity, Clock::time_point deadline,
                               const StopCheck& shouldStop = {}, int stepMilliseconds = defaultStepMilliseconds);

    /** Waits one step for the socket to become ready after a try that would have blocked; false
        when the time is up, the socket failed or the caller wants to stop. */
    static bool waitForNextTry (int handle, bool forReading, Clock::time_point deadline,
                                const StopCheck& shouldStop = {}, int stepMilliseconds = defaultStepMilliseconds);

    /** Milliseconds until the deadline, at most maximumStep; 0 once it has passed. */
    static int waitStep (Clock::time_point deadline, int maximumStep);
};
} // namespace corvanta::web
