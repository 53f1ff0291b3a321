/*
 * Waits up to timeoutMs for a socket to take writes: 1 when writable, 0 on timeout or
 * interruption, and -1 on a bad handle, poll failure, error or hang-up.
 */
#include "platform/SocketReadiness.h"

#include <cerrno>
#include <poll.h>

namespace corvanta::platform
{
int waitUntilSocketWritable (int socketHandle, int timeoutMs)
{
    if (socketHandle < 0)
        return -1;

    pollfd entry {};
    entry.fd = socketHandle;
    entry.events = POLLOUT;

    // A negative timeout becomes zero, so poll checks once instead of waiting forever.
    const auto result = ::poll (&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);

    if (result < 0)
        return errno == EINTR ? 0 : -1;

    if (result == 0)
        return 0;

    if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return -1;

    return (entry.revents & POLLOUT) != 0 ? 1 : 0;
}
} // namespace corvanta::platform
