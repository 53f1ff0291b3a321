#include "SilentNameServer.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corvanta::test
{
namespace
{
bool bringLoopbackUp()
{
    const auto control = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);

    if (control < 0)
        return false;

    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    auto up = ::ioctl (control, SIOCGIFFLAGS, &request) == 0;

    if (up)
    {
        request.ifr_flags = (short) (request.ifr_flags | IFF_UP);
        up = ::ioctl (control, SIOCSIFFLAGS, &request) == 0;
    }

    ::close (control);
    return up;
}
} // namespace

SilentNameServer::SilentNameServer()
{
    setUp();
}

bool SilentNameServer::setUp()
{
    // unshare applies to the calling thread alone, and to the threads it starts from now on.
    if (::unshare (CLONE_NEWNS | CLONE_NEWNET) != 0)
        return fail ("make a network and a mount namespace");

    // Without this the bind mounts below would spread to the machine's own namespace.
    if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail ("keep the mounts to this namespace");

    if (! bringLoopbackUp())
        return fail ("bring loopback up");

    server = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (53);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    if (server < 0 || ::bind (server, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return fail ("take UDP port 53 on loopback");

    if (! folder.getFile().createDirectory())
        return fail ("make a folder for its files");

    // 30 seconds a try and five tries are the resolver's largest values.
    return bindOver ("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n")
        && bindOver ("/etc/nsswitch.conf", "hosts: dns\n");
}

SilentNameServer::~SilentNameServer()
{
    // The mounts go with the namespace when its last thread ends; unmounting here could reach
    // the machine's own files when this is destroyed on another thread.
    close();
}

bool SilentNameServer::isReady (juce::String& error) const
{
    error = failure;
    return failure.isEmpty();
}

bool SilentNameServer::waitForQuery (int timeoutMilliseconds)
{
    pollfd waiting { server, POLLIN, 0 };

    if (server < 0 || ::poll (&waiting, 1, timeoutMilliseconds) != 1)
        return false;

    char query[512];
    return ::recv (server, query, sizeof (query), MSG_DONTWAIT) > 0;
}

void SilentNameServer::close()
{
    if (server >= 0)
        ::close (server);

    server = -1;
}

bool SilentNameServer::fail (const juce::String& what)
{
    failure = "The silent name server could not " + what + ": " + juce::String (std::strerror (errno)) + ".";
    return false;
}

bool SilentNameServer::bindOver (const juce::String& systemFile, const juce::String& text)
{
    const auto standIn = folder.getFile().getChildFile (juce::File (systemFile).getFileName());

    if (! standIn.replaceWithText (text, false, false, "\n"))
        return fail ("write " + standIn.getFullPathName());

    if (::mount (standIn.getFullPathName().toRawUTF8(), systemFile.toRawUTF8(), nullptr, MS_BIND, nullptr) != 0)
        return fail ("bind a file over " + systemFile);

    return true;
}
} // namespace corvanta::test
