/*
 * Checks whether a socket can be written, waiting at most the timeout (a negative timeout means no
 * wait). Returns 1 when writable, 0 when time runs out, and -1 on a bad handle, a select error, or
 * a socket flagged in the failure set.
 */
#include <winsock2.h>

#include "platform/SocketReadiness.h"

namespace corvanta::platform
{
int waitUntilSocketWritable (int socketHandle, int timeoutMs)
{
    if (socketHandle < 0)
        return -1;

    const auto socket = (SOCKET) socketHandle;

    fd_set writable, failed;
    FD_ZERO (&writable);
    FD_ZERO (&failed);
    FD_SET (socket, &writable);
    FD_SET (socket, &failed);

    const auto milliseconds = timeoutMs < 0 ? 0 : timeoutMs;
    timeval timeout { milliseconds / 1000, (milliseconds % 1000) * 1000 };

    const auto result = ::select (0, nullptr, &writable, &failed, &timeout);

    if (result == SOCKET_ERROR)
        return -1;

    if (result == 0)
        return 0;

    if (FD_ISSET (socket, &failed))
        return -1;

    return FD_ISSET (socket, &writable) ? 1 : 0;
}
} // namespace corvanta::platform
