/*
 * Wraps Winsock calls behind the platform layer's int socket handles, converting each handle to a
 * SOCKET first. configureConnectionSocket makes a socket non-blocking and sets no-delay and
 * keep-alive timing. waitForSocket blocks in select until the socket can read or write.
 * receiveAvailable and sendAvailable move what they can at once and sort the outcome into
 * transferred, closed, would-block or failed. shutDownSocket ends one or both directions.
 */
#include "platform/SocketIo.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>

#ifdef _MSC_VER // MinGW links the libraries that CMakeLists.txt names
 #pragma comment(lib, "ws2_32.lib")
#endif

namespace corvanta::platform
{
namespace
{
SOCKET toSocket (int handle)
{
    // Cast through INT_PTR so a negative handle sign-extends; -1 turns into the all-ones
    // INVALID_SOCKET.
    return (SOCKET) (INT_PTR) handle;
}

bool setIntOption (SOCKET socket, int level, int option, int value)
{
    return ::setsockopt (socket, level, option, reinterpret_cast<const char*> (&value), sizeof (value)) == 0;
}
} // namespace

bool makeSocketNonBlocking (int handle)
{
    u_long nonBlocking = 1;
    return ::ioctlsocket (toSocket (handle), (long) FIONBIO, &nonBlocking) == 0; // the header's constant is unsigned
}

bool configureConnectionSocket (int handle, const KeepAliveTimes& keepAlive)
{
    const auto socket = toSocket (handle);

    bool ok = makeSocketNonBlocking (handle);
    // Each call comes before && ok, so every option is still tried after an earlier one failed;
    // the result reports whether all of them succeeded.
    ok = setIntOption (socket, IPPROTO_TCP, TCP_NODELAY, 1) && ok;
    ok = setIntOption (socket, SOL_SOCKET, SO_KEEPALIVE, 1) && ok;

    // Every supported Windows version takes the idle time and the interval this way.
    tcp_keepalive times {};
    times.onoff = 1;
    // Converts seconds to the milliseconds the structure takes, so 30 idle seconds become 30000.
    times.keepalivetime = (ULONG) keepAlive.idleSeconds * 1000;
    times.keepaliveinterval = (ULONG) keepAlive.intervalSeconds * 1000;
    DWORD returned = 0;
    ok = ::WSAIoctl (socket, SIO_KEEPALIVE_VALS, &times, sizeof (times), nullptr, 0, &returned, nullptr, nullptr) == 0 && ok;

#ifdef TCP_KEEPCNT
    // Older systems send a fixed number of probes; that still ends the connection in time.
    setIntOption (socket, IPPROTO_TCP, TCP_KEEPCNT, keepAlive.probeCount);
#endif

    return ok;
}

SocketReadiness waitForSocket (int handle, bool forReading, int timeoutMilliseconds)
{
    const auto socket = toSocket (handle);

    if (socket == INVALID_SOCKET)
        return SocketReadiness::failed;

    fd_set readySet, errorSet;
    FD_ZERO (&readySet);
    FD_SET (socket, &readySet);
    FD_ZERO (&errorSet);
    FD_SET (socket, &errorSet);

    timeval timeout {};
    timeout.tv_sec = timeoutMilliseconds / 1000;
    // 1500 ms gives 1 s and 500000 µs; a negative timeout passes no timeval, so select waits
    // without limit.
    timeout.tv_usec = (timeoutMilliseconds % 1000) * 1000;

    // select rather than WSAPoll: WSAPoll misses some connection failures.
    const auto result = ::select (0, forReading ? &readySet : nullptr, forReading ? nullptr : &readySet, &errorSet,
                                  timeoutMilliseconds < 0 ? nullptr : &timeout);

    if (result == SOCKET_ERROR)
        return SocketReadiness::failed;

    if (result == 0)
        return SocketReadiness::timedOut;

    // An error on the socket is reported by the next receive or send.
    return SocketReadiness::ready;
}

SocketTransfer receiveAvailable (int handle, void* destination, int maximumBytes)
{
    const auto result = ::recv (toSocket (handle), static_cast<char*> (destination), maximumBytes, 0);

    if (result > 0)
        return { SocketTransfer::transferred, result };

    if (result == 0)
        return { SocketTransfer::closed, 0 };

    // A non-blocking socket reports an empty buffer as WSAEWOULDBLOCK, which is not treated as a
    // failure.
    return { ::WSAGetLastError() == WSAEWOULDBLOCK ? SocketTransfer::wouldBlock : SocketTransfer::failed, 0 };
}

SocketTransfer sendAvailable (int handle, const void* source, int numberOfBytes)
{
    const auto result = ::send (toSocket (handle), static_cast<const char*> (source), numberOfBytes, 0);

    if (result > 0)
        return { SocketTransfer::transferred, result };

    // A zero-byte send is reported as would-block rather than closed.
    if (result == 0)
        return { SocketTransfer::wouldBlock, 0 };

    return { ::WSAGetLastError() == WSAEWOULDBLOCK ? SocketTransfer::wouldBlock : SocketTransfer::failed, 0 };
}

void shutDownSocket (int handle, bool sendingSideOnly)
{
    const auto socket = toSocket (handle);

    // Only shuts the connection down; the handle itself stays open.
    if (socket != INVALID_SOCKET)
        ::shutdown (socket, sendingSideOnly ? SD_SEND : SD_BOTH);
}
} // namespace corvanta::platform
