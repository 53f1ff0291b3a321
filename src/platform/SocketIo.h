#pragma once

namespace corvanta::platform
{
/** Plain socket calls on the raw handle of a framework socket (getRawSocketHandle()).

    The servers use these instead of the framework's own reads and writes so that a peer
    that has gone away never raises a signal, a full send buffer never blocks a thread
    for ever, and one thread can wake another's wait by shutting the socket down without
    closing it (closing is left to the socket's last owner).
*/
enum class SocketReadiness
{
    ready,
    timedOut,
    failed
};

/** Outcome of one receive or send that never waits. */
struct SocketTransfer
{
    enum Status
    {
        transferred, // bytes > 0
        wouldBlock,  // nothing could be moved right now
        closed,      // the peer ended its sending side (receive only)
        failed
    };

    Status status = failed;
    int bytes = 0;
};

/** How often TCP checks that a silent peer is still there. */
struct KeepAliveTimes
{
    int idleSeconds = 10;
    int intervalSeconds = 10;
    int probeCount = 4;
};

/** Puts an accepted connection into the mode the servers expect: non-blocking, no
    delay for small writes, keep-alive probes with the given times. Returns false when
    the system refused any of these.
*/
bool configureConnectionSocket (int handle, const KeepAliveTimes& keepAlive);

/** Puts a listening socket into non-blocking mode, so that an accept never waits. */
bool makeSocketNonBlocking (int handle);

/** Waits until the socket can be read (or written) without blocking. A peer that closed
    or a socket that was shut down counts as ready: the next call reports it.
*/
SocketReadiness waitForSocket (int handle, bool forReading, int timeoutMilliseconds);

SocketTransfer receiveAvailable (int handle, void* destination, int maximumBytes);

SocketTransfer sendAvailable (int handle, const void* source, int numberOfBytes);

/** Ends the sending side only (the peer sees the end of the stream), or both sides,
    which also wakes every thread that waits on or reads from the socket.
*/
void shutDownSocket (int handle, bool sendingSideOnly);
} // namespace corvanta::platform
