#pragma once

namespace corvanta::platform
{
/** Waits up to timeoutMs for a connected socket to accept more bytes, without the framework
    socket's own lock, which its reading thread may hold while it waits for data.
    Returns 1 when writable, 0 after the time-out, -1 for an invalid handle or a socket error.
*/
int waitUntilSocketWritable (int socketHandle, int timeoutMs);
} // namespace corvanta::platform
