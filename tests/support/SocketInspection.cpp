#include "SocketInspection.h"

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
    return ::getsockopt (handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 ? type : -1;
}

int portOf (int handle, bool peer)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    const auto result = peer ? ::getpeername (handle, reinterpret_cast<sockaddr*> (&address), &length)
                             : ::getsockname (handle, reinterpret_cast<sockaddr*> (&address), &length);

    if (result != 0 || address.sin_family != AF_INET)
        return -1;

    return ntohs (address.sin_port);
}
} // namespace

int findAcceptedSocketForPeerPort (int clientPort)
{
    for (int handle = 0, limit = descriptorLimit(); handle < limit; ++handle)
        if (socketType (handle) == SOCK_STREAM && portOf (handle, true) == clientPort)
            return handle;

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
