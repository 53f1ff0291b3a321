#pragma once

#include <chrono>
#include <cstddef>

namespace corvanta::web
{
/** Reads and writes on a connection's raw socket handle (non-blocking, as the HTTP
    server sets every accepted socket up), waiting in steps of at most one second.
    Shutting the socket down from another thread ends every wait at once.
*/
struct ConnectionIo
{
    using Clock = std::chrono::steady_clock;

    /** No time limit: the call ends only when done, on an error or on a shut-down socket. */
    static Clock::time_point noDeadline() { return Clock::time_point::max(); }

    static Clock::time_point deadlineAfter (int milliseconds) { return Clock::now() + std::chrono::milliseconds (milliseconds); }

    /** Sends every byte, waiting while the peer's window is full. */
    static bool sendAll (int handle, const void* data, size_t numberOfBytes, Clock::time_point deadline);

    /** Receives exactly the given number of bytes. */
    static bool receiveExact (int handle, void* destination, size_t numberOfBytes, Clock::time_point deadline);

    /** Milliseconds until the deadline, at most maximumStep; 0 once it has passed. */
    static int waitStep (Clock::time_point deadline, int maximumStep);
};
} // namespace corvanta::web
