// The Windows platform layer's checks, built with MinGW and run under Wine by
// windows-cross-check.sh. No test framework is available for that tool chain, so each
// check prints what failed and the exit code counts the failures.

#include <winsock2.h>

#include "platform/FirewallRule.h"
#include "platform/NetworkAdapters.h"
#include "platform/ProcessSetup.h"
#include "platform/SingleInstanceHandover.h"
#include "platform/SocketIo.h"

#include <cstdio>

namespace
{
int failures = 0;

void check (bool condition, const char* what)
{
    std::printf ("%s: %s\n", condition ? "ok" : "FAILED", what);

    if (! condition)
        ++failures;
}

bool isDottedQuad (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, ".", "");

    if (parts.size() != 4)
        return false;

    for (auto& part : parts)
        if (part.isEmpty() || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}
} // namespace

int main()
{
    using namespace corvanta::platform;

    WSADATA winsock;
    check (WSAStartup (MAKEWORD (2, 2), &winsock) == 0, "sockets start");

    check (SingleInstanceHandover::usesFrameworkSingleInstance(), "the framework keeps the single instance");
    check (SingleInstanceHandover::create()->claim (juce::File(), nullptr) == SingleInstanceHandover::Role::primary,
           "every start that runs is the primary");

    ignoreBrokenPipeSignal();
    handleQuitRequests (nullptr);
    silenceSoundLibraryErrors();

    check (waitForSocket (-1, false, 0) == SocketReadiness::failed, "an invalid socket is never writable");

    const auto socket = ::socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    check (socket != INVALID_SOCKET, "a datagram socket opens");
    check (waitForSocket ((int) socket, false, 100) == SocketReadiness::ready, "a fresh datagram socket is writable");
    ::closesocket (socket);

    const auto adapters = listAdapterAddresses();

    for (auto& adapter : adapters)
    {
        check (isDottedQuad (adapter.address), "adapter addresses are dotted IPv4 text");
        check (adapter.rank >= AdapterAddress::wifi && adapter.rank <= AdapterAddress::other, "adapter ranks are known");
        check (adapter.address != "127.0.0.1", "loopback adapters are left out");
    }

    check (FirewallRule::isConfigurable(), "the firewall has a rule to configure");
    check (! FirewallRule::isInstalled(), "the rule scan runs and finds no rule for a program that never added one");

    WSACleanup();
    std::printf ("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
