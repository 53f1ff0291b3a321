/*
 * Thin wrappers over POSIX sockets that turn system results into the program's own outcome values.
 * configureConnectionSocket prepares a socket, and waitForSocket polls until the socket can be
 * read or written. receiveAvailable and sendAvailable then move whatever the kernel takes at once.
 * Each call retries only when a signal interrupted it.
 */
#include "platform/SocketIo.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace corvanta::platform
{
namespace
{
#ifdef MSG_NOSIGNAL
constexpr int noSignalFlag = MSG_NOSIGNAL;
#else
// Without MSG_NOSIGNAL, sendAvailable relies on the SO_NOSIGPIPE option that
// configureConnectionSocket sets where the platform has it.
constexpr int noSignalFlag = 0;
#endif

bool setIntOption (int handle, int level, int option, int value)
{
    return ::setsockopt (handle, level, option, &value, sizeof (value)) == 0;
}

bool isWouldBlock (int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}
} // namespace

bool makeSocketNonBlocking (int handle)
{
    const auto flags = ::fcntl (handle, F_GETFL, 0);
    return flags >= 0 && ::fcntl (handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool configureConnectionSocket (int handle, const KeepAliveTimes& keepAlive)
{
    bool ok = makeSocketNonBlocking (handle);
    // The call comes before && ok, so every option is still tried after one fails; the result
    // reports whether all of them succeeded.
    ok = setIntOption (handle, IPPROTO_TCP, TCP_NODELAY, 1) && ok;
    ok = setIntOption (handle, SOL_SOCKET, SO_KEEPALIVE, 1) && ok;

#if defined(TCP_KEEPIDLE)
    ok = setIntOption (handle, IPPROTO_TCP, TCP_KEEPIDLE, keepAlive.idleSeconds) && ok;
#elif defined(TCP_KEEPALIVE)
    // Some systems name the idle time TCP_KEEPALIVE instead.
    ok = setIntOption (handle, IPPROTO_TCP, TCP_KEEPALIVE, keepAlive.idleSeconds) && ok;
#endif
#if defined(TCP_KEEPINTVL)
    ok = setIntOption (handle, IPPROTO_TCP, TCP_KEEPINTVL, keepAlive.intervalSeconds) && ok;
#endif
#if defined(TCP_KEEPCNT)
    ok = setIntOption (handle, IPPROTO_TCP, TCP_KEEPCNT, keepAlive.probeCount) && ok;
#endif

#ifdef SO_NOSIGPIPE
    ok = setIntOption (handle, SOL_SOCKET, SO_NOSIGPIPE, 1) && ok;
#endif

    return ok;
}

SocketReadiness waitForSocket (int handle, bool forReading, int timeoutMilliseconds)
{
    if (handle < 0)
        return SocketReadiness::failed;

    pollfd descriptor {};
    descriptor.fd = handle;
    descriptor.events = forReading ? POLLIN : POLLOUT;

    for (;;)
    {
        // A negative timeout waits without limit; after an interrupt, poll restarts with the full
        // timeout.
        const auto result = ::poll (&descriptor, 1, timeoutMilliseconds);

        // Errors and hang-ups count as ready, so the read or write that follows reports them; only
        // an invalid descriptor fails here.
        if (result > 0)
            return (descriptor.revents & POLLNVAL) != 0 ? SocketReadiness::failed : SocketReadiness::ready;

        if (result == 0)
            return SocketReadiness::timedOut;

        if (errno != EINTR)
            return SocketReadiness::failed;
    }
}

SocketTransfer receiveAvailable (int handle, void* destination, int maximumBytes)
{
    for (;;)
    {
        const auto result = ::recv (handle, destination, (size_t) maximumBytes, MSG_DONTWAIT);

        if (result > 0)
            return { SocketTransfer::transferred, (int) result };

        // Zero bytes from recv means the peer closed its sending side.
        if (result == 0)
            return { SocketTransfer::closed, 0 };

        if (errno == EINTR)
            continue;

        return { isWouldBlock (errno) ? SocketTransfer::wouldBlock : SocketTransfer::failed, 0 };
    }
}

SocketTransfer sendAvailable (int handle, const void* source, int numberOfBytes)
{
    for (;;)
    {
        const auto result = ::send (handle, source, (size_t) numberOfBytes, MSG_DONTWAIT | noSignalFlag);

        if (result > 0)
            return { SocketTransfer::transferred, (int) result };

        // A send of zero bytes is reported as would block, not as closed.
        if (result == 0)
            return { SocketTransfer::wouldBlock, 0 };

        if (errno == EINTR)
            continue;

        return { isWouldBlock (errno) ? SocketTransfer::wouldBlock : SocketTransfer::failed, 0 };
    }
}

void shutDownSocket (int handle, bool sendingSideOnly)
{
    if (handle >= 0)
        ::shutdown (handle, sendingSideOnly ? SHUT_WR : SHUT_RDWR);
}
} // namespace corvanta::platform
