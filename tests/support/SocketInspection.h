#pragma once

namespace corvanta::test
{
/** Looks through this process's open descriptors, so that an in-process test can check
    a socket that a server created for itself. Each returns -1 when none matches.
*/

/** The server's end of a loopback TCP connection whose client end has the given port and address. */
int findAcceptedSocketForPeerPort (int clientPort, const char* clientAddress = "127.0.0.1");

/** The UDP socket bound to the given local port. */
int findDatagramSocketBoundTo (int port);
} // namespace corvanta::test
