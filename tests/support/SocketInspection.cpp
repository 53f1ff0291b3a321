/*
 * Finds this process's own sockets by trying every descriptor number below the open-file limit,
 * capped at 65536, and asking each one what it is. socketType filters by kind and addressOf reads
 * the local or peer IPv4 address, so each search returns the lowest-numbered descriptor that
 * matches.
 */
#include "SocketInspection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace corvanta::test
{
namespace
{
int descriptorLimit()
{
    rlimit limit {};
    return ::getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? (int) limit.rlim_cur : 65536;
}

int socketType (int handle)
{
    int type = 0;
    socklen_t length = sizeof (type);
    // Descriptors that are closed or are not sockets fail getsockopt and give -1, which matches no
    // type.
    return ::getsockopt (handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 ? type : -1;
}

sockaddr_in addressOf (int handle, bool peer)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    const auto result = peer ? ::getpeername (handle, reinterpret_cast<sockaddr*> (&address), &length)
                             : ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length);

    // A failed call and a non-IPv4 address both become AF_UNSPEC, which the callers treat as no
    // match. A listening socket has no peer, so only connected sockets match a peer search.
    if (result != 0 || address.sin_family != AF_INET)
        address.sin_family = AF_UNSPEC;

    return address;
}

int portOf (int handle, bool peer)
{
    const auto address = addressOf (handle, peer);
    return address.sin_family == AF_INET ? ntohs (address.sin_port) : -1;
}
} // namespace

int findAcceptedSocketForPeerPort (int clientPort, const char* clientAddress)
{
    in_addr wanted {};

    if (::inet_pton (AF_INET, clientAddress, &wanted) != 1)
        return -1;

    for (int handle = 0, limit = descriptorLimit(); handle < limit; ++handle)
    {
        if (socketType (handle) != SOCK_STREAM)
            continue;

        const auto peer = addressOf (handle, true);

        if (peer.sin_family == AF_INET && ntohs (peer.sin_port) == clientPort && peer.sin_addr.s_addr == wanted.s_addr)
            return handle;
    }

    return -1;
}

int findDatagramSocketBoundTo (int port)
{
    for (int handle = 0, limit = descriptorLimit(); handle < limit; ++handle)
        if (socketType (handle) == SOCK_DGRAM && portOf (handle, false) == port)
            return handle;

    return -1;
}
} // namespace corvanta::test
