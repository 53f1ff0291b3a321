// The Windows platform layer's checks, built with MinGW and run under Wine by
// windows-cross-check.sh. No test framework is available for that tool chain, so each
// check prints what failed and the exit code counts the failures.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "WindowsChecks.h"
#include "platform/FileReplacement.h"
#include "platform/FirewallRule.h"
#include "platform/NetworkAdapters.h"
#include "platform/ProcessSetup.h"
#include "platform/QuitRequestListener.h"
#include "platform/SingleInstanceHandover.h"
#include "platform/SocketIo.h"
#include "platform/windows/NetworkAdaptersWindows.h"
#include "web/bridge/LocalNetworkAddress.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace corvanta::checks
{
namespace
{
// Only check raises this count, and main turns it into the printed total and the exit code.
int failures = 0;
}

// Prints one line per call. A failure only adds to the count, so every later check still runs.
void check (bool condition, const char* what)
{
    std::printf ("%s: %s\n", condition ? "ok" : "FAILED", what);

    if (! condition)
        ++failures;
}
} // namespace corvanta::checks

namespace
{
using corvanta::checks::check;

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

/** An adapter as the system describes it: its type, whether it is up, its friendly name (or
    none, when only its GUID name is known) and its addresses with their prefix lengths. */
struct DescribedAdapter
{
    // Null marks an adapter known only by its GUID name. It is stored as FriendlyName unchanged,
    // and the ranking check expects such an adapter to be reported under the GUID.
    const wchar_t* friendlyName;
    IFTYPE type;
    bool up;
    // The number with each address becomes the unicast entry's OnLinkPrefixLength.
    std::vector<std::pair<const char*, UINT8>> addresses; // dotted IPv4 or IPv6 text
};

/** The adapters linked into a list laid out as GetAdaptersAddresses hands one over. */
class AdapterList
{
public:
    // Builds the linked list in three vectors it owns: one IP_ADAPTER_ADDRESSES per adapter, plus
    // one unicast entry and one socket address per address. All three are sized before any pointer
    // is taken. The pointers reach into these vectors, so the list from first() is usable only
    // while this object lives.
    explicit AdapterList (const std::vector<DescribedAdapter>& described)
    {
        // Counts the addresses across all adapters, so the unicast and socket vectors each need
        // one resize.
        size_t addressCount = 0;

        for (const auto& entry : described)
            addressCount += entry.addresses.size();

        // Reserved up front: the list links to the elements, which must not move.
        adapters.resize (described.size());
        // As with the adapters, resize value-initialises these C structs, so every field not set
        // below is zero. An adapter without addresses keeps a null FirstUnicastAddress, and each
        // adapter's last unicast keeps a null Next.
        unicasts.resize (addressCount);
        sockets.resize (addressCount);

        // Runs across all adapters, so each address takes the next unused unicast and socket slot.
        size_t next = 0;

        for (size_t i = 0; i < described.size(); ++i)
        {
            auto& adapter = adapters[i];
            // The last adapter ends the chain with null.
            adapter.Next = i + 1 < adapters.size() ? &adapters[i + 1] : nullptr;
            // Every adapter gets the same GUID name. The ranking expectations show it as the
            // interface name of the adapter without a friendly name.
            adapter.AdapterName = const_cast<char*> ("{4B1D5B1E-0000-4000-8000-00000000CAFE}");
            adapter.FriendlyName = const_cast<wchar_t*> (described[i].friendlyName);
            adapter.IfType = described[i].type;
            adapter.OperStatus = described[i].up ? IfOperStatusUp : IfOperStatusDown;

            IP_ADAPTER_UNICAST_ADDRESS* previous = nullptr;

            for (const auto& [text, prefixLength] : described[i].addresses)
            {
                auto& unicast = unicasts[next];
                auto& socket = sockets[next++];
                // Any colon marks IPv6 text, as in "fe80::1". Everything else is parsed as IPv4.
                const auto isVersion6 = std::string (text).find (':') != std::string::npos;

                if (isVersion6)
                {
                    // A sockaddr_storage is large enough for either family, so the same slot is
                    // viewed as either sockaddr_in6 or sockaddr_in.
                    auto& address = reinterpret_cast<sockaddr_in6&> (socket);
                    address.sin6_family = AF_INET6;
                    ::inet_pton (AF_INET6, text, &address.sin6_addr);
                }
                else
                {
                    auto& address = reinterpret_cast<sockaddr_in&> (socket);
                    address.sin_family = AF_INET;
                    ::inet_pton (AF_INET, text, &address.sin_addr);
                }

                unicast.Address.lpSockaddr = reinterpret_cast<sockaddr*> (&socket);
                // The length matches the structure that was actually filled in.
                unicast.Address.iSockaddrLength = isVersion6 ? sizeof (sockaddr_in6) : sizeof (sockaddr_in);
                unicast.OnLinkPrefixLength = prefixLength;

                // The first address hangs off the adapter and each later one off the address
                // before it, which keeps the described order.
                if (previous == nullptr)
                    adapter.FirstUnicastAddress = &unicast;
                else
                    previous->Next = &unicast;

                previous = &unicast;
            }
        }
    }

    // Returns null for an empty description, the same input the empty-list check passes directly.
    const IP_ADAPTER_ADDRESSES* first() const { return adapters.empty() ? nullptr : &adapters.front(); }

private:
    std::vector<IP_ADAPTER_ADDRESSES> adapters;
    std::vector<IP_ADAPTER_UNICAST_ADDRESS> unicasts;
    std::vector<sockaddr_storage> sockets;
};

// Writes one line per address, in the order returned, so a whole result can be compared as a list
// of strings.
juce::StringArray describe (const juce::Array<corvanta::platform::AdapterAddress>& addresses)
{
    juce::StringArray lines;

    for (const auto& entry : addresses)
        lines.add (entry.address + " rank " + juce::String (entry.rank) + " on " + entry.interfaceName + " mask " + entry.netmask);

    return lines;
}

// On a mismatch, prints both lists one entry per indented line, below the single FAILED line.
void checkSameLines (const juce::StringArray& actual, const juce::StringArray& expected, const char* what)
{
    check (actual == expected, what);

    if (actual != expected)
        std::printf ("  expected:\n    %s\n  got:\n    %s\n", expected.joinIntoString ("\n    ").toRawUTF8(),
                     actual.joinIntoString ("\n    ").toRawUTF8());
}

void checkAdapterRanking()
{
    using corvanta::platform::readAdapterAddresses;
    constexpr IFTYPE ethernet = 6, gigabitEthernet = 26, softwareLoopback = 24, wifi = 71, tunnel = 131, virtualAdapter = 53;

    // As a laptop reports them: the wired port first, Wi-Fi later, and the rest around them.
    const AdapterList laptop ({
        { L"Ethernet", ethernet, true, { { "192.168.1.20", 24 }, { "fe80::1", 64 }, { "10.0.0.5", 8 } } },
        { L"Loopback Pseudo-Interface 1", softwareLoopback, true, { { "127.0.0.1", 8 } } },
        { L"VPN", tunnel, true, { { "10.8.0.2", 24 } } },
        { L"Ethernet 2", ethernet, false, { { "172.16.0.1", 16 } } },
        { L"Wi-Fi", wifi, true, { { "192.168.1.30", 24 } } },
        { L"Ethernet 3", gigabitEthernet, true, { { "172.16.5.5", 16 } } },
        { L"vEthernet (Default Switch)", virtualAdapter, true, { { "172.20.0.1", 20 } } },
        { nullptr, virtualAdapter, true, { { "169.254.7.7", 0 }, { "100.64.0.1", 32 }, { "100.64.0.2", 33 } } },
    });

    checkSameLines (describe (readAdapterAddresses (laptop.first())),
                    { "192.168.1.20 rank 1 on Ethernet mask 255.255.255.0",
                      "10.0.0.5 rank 1 on Ethernet mask 255.0.0.0",
                      "192.168.1.30 rank 0 on Wi-Fi mask 255.255.255.0",
                      "172.16.5.5 rank 1 on Ethernet 3 mask 255.255.0.0",
                      "172.20.0.1 rank 2 on vEthernet (Default Switch) mask 255.255.240.0",
                      "169.254.7.7 rank 2 on {4B1D5B1E-0000-4000-8000-00000000CAFE} mask 0.0.0.0",
                      "100.64.0.1 rank 2 on {4B1D5B1E-0000-4000-8000-00000000CAFE} mask 255.255.255.255",
                      "100.64.0.2 rank 2 on {4B1D5B1E-0000-4000-8000-00000000CAFE} mask " },
                    "adapters are ranked by type in the system's order, without loopback, tunnels and adapters that are down");

    // The control page's address: Wi-Fi, where the phones are, before the wired port listed first.
    check (corvanta::web::pickPreferredAddress (readAdapterAddresses (laptop.first())) == "192.168.1.30",
           "the control page is offered on the Wi-Fi address");

    // A virtual switch listed before the wired port, with no Wi-Fi at all.
    const AdapterList wiredOnly ({
        { L"vEthernet (WSL)", virtualAdapter, true, { { "172.29.0.1", 20 } } },
        { L"Ethernet", ethernet, true, { { "192.168.0.12", 24 } } },
    });
    check (corvanta::web::pickPreferredAddress (readAdapterAddresses (wiredOnly.first())) == "192.168.0.12",
           "without Wi-Fi the wired port comes before a virtual switch listed first");

    // readAdapterAddresses is given a null list head and must return no addresses.
    check (readAdapterAddresses (nullptr).isEmpty(), "an empty list has no addresses");
}

/** ReplaceFile and MoveFileEx as the program calls them: a new target, a replaced one, and one
    another program holds open without sharing it, which the system may refuse to replace. */
void checkFileReplacement()
{
    using namespace corvanta::platform;

    // A child name that does not exist yet, so each run starts with an empty folder of its own.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("replacement", {}, false);
    folder.createDirectory();
    const auto target = folder.getChildFile ("settings.xml");
    // Writes the text, without its terminator, through replaceFileContent and returns whether that
    // succeeded.
    const auto replace = [&] (const char* text) { return replaceFileContent (target, text, std::strlen (text)); };
    // Counts only files, so any temporary or backup file left beside settings.xml shows up as a
    // count above 1.
    const auto filesInFolder = [&] { return folder.getNumberOfChildFiles (juce::File::findFiles); };

    check (replace ("first") && target.loadFileAsString() == "first" && filesInFolder() == 1, "a new file is written, with nothing beside it");
    check (replace ("second") && target.loadFileAsString() == "second" && filesInFolder() == 1, "a file is replaced, with nothing beside it");

    {
        // Opens with GENERIC_READ and only FILE_SHARE_READ, so while this handle is open, other
        // openers may read the file but not write or delete it.
        const auto held = CreateFileW (target.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        check (held != INVALID_HANDLE_VALUE, "the target is opened without sharing it");
        const auto replaced = replace ("third");
        // Closed right after the attempt, so only the replacement itself ran against the held
        // file.
        CloseHandle (held);

        // Whether the system refuses is its own choice; either way no content may be lost.
        check (target.loadFileAsString() == (replaced ? "third" : "second"),
               replaced ? "a held target is replaced" : "a held target is refused and keeps its content");
        check (filesInFolder() == 1, "a held target leaves nothing beside it");
    }

    // Reached whatever the checks found, since check never stops the function, so the folder and
    // anything left in it are removed.
    folder.deleteRecursively();
}
} // namespace

int main (int argumentCount, char** arguments)
{
    using namespace corvanta::platform;
    using namespace corvanta::checks;

    // The separate-process mode. Only the check that needs system dxgi.dll to be unloadable runs,
    // with its own summary and exit code, and sockets are never started.
    if (argumentCount > 1 && std::strcmp (arguments[1], "--without-system-dxgi") == 0)
    {
        checkDisplayRefreshWaitWithoutSystemDxgi();
        std::printf ("%d failed\n", failures);
        return failures == 0 ? 0 : 1;
    }

    WSADATA winsock;
    // Winsock must be started before the socket calls and waitForSocket below. WSACleanup undoes
    // it at the end.
    check (WSAStartup (MAKEWORD (2, 2), &winsock) == 0, "sockets start");

    check (SingleInstanceHandover::usesFrameworkSingleInstance(), "the framework keeps the single instance");
    // Claimed with an empty file and null as the second argument, and the result must still be the
    // primary role.
    check (SingleInstanceHandover::create()->claim (juce::File(), nullptr) == SingleInstanceHandover::Role::primary,
           "every start that runs is the primary");

    ignoreBrokenPipeSignal();
    check (QuitRequestListener::create (nullptr) != nullptr, "a quit listener is made, for the framework to deliver quit requests");
    quitWhenTheDisplayIsLost();
    silenceSoundLibraryErrors();

    // -1 is no socket, and with a zero timeout the call must report failure rather than wait.
    check (waitForSocket (-1, false, 0) == SocketReadiness::failed, "an invalid socket is never writable");

    const auto socket = ::socket (AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    check (socket != INVALID_SOCKET, "a datagram socket opens");
    // A new UDP socket has send buffer space at once, so it is expected to be ready within the 100
    // ms timeout.
    check (waitForSocket ((int) socket, false, 100) == SocketReadiness::ready, "a fresh datagram socket is writable");
    ::closesocket (socket);

    checkAdapterRanking();
    checkFileReplacement();

    // The machine's own list: under Wine in the test's namespace it may hold no adapter at all.
    for (auto& adapter : listAdapterAddresses())
    {
        // These checks run once per adapter, so an empty list adds no lines at all.
        check (isDottedQuad (adapter.address), "adapter addresses are dotted IPv4 text");
        check (adapter.rank >= AdapterAddress::wifi && adapter.rank <= AdapterAddress::other, "adapter ranks are known");
        check (adapter.address != "127.0.0.1", "loopback adapters are left out");
    }

    check (FirewallRule::isConfigurable(), "the firewall has a rule to configure");
    check (! FirewallRule::isInstalled(), "the rule scan runs and finds no rule for a program that never added one");

    checkDisplayRefreshWait();
    checkWindowPaintSchedule();

    // Balances WSAStartup. The failure count printed after it is the program's last output.
    WSACleanup();
    std::printf ("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
