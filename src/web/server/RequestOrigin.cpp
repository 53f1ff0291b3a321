/*
 * Decides from a request's header block whether it comes from a page of the same origin and
 * whether its Host names this computer. Both checks read headers through findHeaderValue and
 * reduce the Host and Origin texts to a lower-cased host and a numeric port with parseAuthority.
 * namesOfThisComputer builds the list of accepted names that isHostOfThisComputer matches against.
 */
#include "RequestOrigin.h"

#include "HttpRequest.h"

namespace corvanta::web
{
namespace
{
struct Authority
{
    juce::String host;
    int port = -1;
};

/** Host and port of "host", "host:port", "[v6]" or "[v6]:port"; port -1 when malformed. */
Authority parseAuthority (const juce::String& text, int defaultPort)
{
    Authority authority;
    juce::String portText;

    if (text.startsWithChar ('['))
    {
        const auto close = text.indexOfChar (']');

        if (close < 0)
            return authority;

        // The brackets stay part of the host, so "[::1]:80" gives the host "[::1]", as
        // isIPv6Address expects.
        authority.host = text.substring (0, close + 1);
        const auto rest = text.substring (close + 1);

        if (rest.isNotEmpty() && ! rest.startsWithChar (':'))
            return authority;

        portText = rest.substring (1);
    }
    else
    {
        // The last colon splits, so "pc.local:47111" gives host "pc.local" and port 47111; with no
        // colon the whole text is the host.
        const auto colon = text.lastIndexOfChar (':');
        authority.host = colon < 0 ? text : text.substring (0, colon);
        portText = colon < 0 ? juce::String() : text.substring (colon + 1);
    }

    authority.host = authority.host.toLowerCase();

    // Empty port text takes the default, up to five digits are read as the port, and anything
    // else, such as "80a", leaves port -1.
    if (portText.isEmpty())
        authority.port = defaultPort;
    else if (portText.length() <= 5 && portText.containsOnly ("0123456789"))
        authority.port = portText.getIntValue();

    return authority;
}

bool isIPv4Address (const juce::String& host)
{
    const auto parts = juce::StringArray::fromTokens (host, ".", "");

    if (parts.size() != 4)
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

bool isIPv6Address (const juce::String& host)
{
    // Only ever written between brackets in a Host header.
    return host.length() > 2 && host.startsWithChar ('[') && host.endsWithChar (']')
        && host.substring (1, host.length() - 1).containsOnly ("0123456789abcdef:.");
}
} // namespace

bool isRequestFromSameOrigin (const juce::String& headerBlock, bool nullOriginAccepted)
{
    const auto origin = findHeaderValue (headerBlock, "Origin");

    // A request without an Origin header passes.
    if (origin.isEmpty())
        return true;

    if (origin == "null")
        return nullOriginAccepted;

    const auto schemeEnd = origin.indexOf ("://");

    if (schemeEnd <= 0)
        return false; // "null" and anything else that names no host

    const auto scheme = origin.substring (0, schemeEnd).toLowerCase();
    const auto originAuthority = parseAuthority (origin.substring (schemeEnd + 3).upToFirstOccurrenceOf ("/", false, false),
                                                 scheme == "https" ? 443 : 80);
    const auto hostAuthority = parseAuthority (findHeaderValue (headerBlock, "Host"), 80);

    // A malformed origin port or an empty origin host fails; a malformed Host port (-1) never
    // equals a valid origin port.
    return originAuthority.port >= 0
        && originAuthority.host.isNotEmpty()
        && originAuthority.host == hostAuthority.host
        && originAuthority.port == hostAuthority.port;
}

juce::StringArray namesOfThisComputer (const juce::String& announcedName)
{
    // localhost is always accepted; the other names are lower-cased, and the computer name is also
    // accepted with the ".local" suffix.
    juce::StringArray names ("localhost");

    if (announcedName.isNotEmpty())
        names.add (announcedName.toLowerCase());

    const auto computerName = juce::SystemStats::getComputerName().toLowerCase();

    if (computerName.isNotEmpty())
    {
        names.add (computerName);
        names.add (computerName + ".local");
    }

    names.removeDuplicates (false);
    return names;
}

bool isHostOfThisComputer (const juce::String& headerBlock, const juce::StringArray& ownNames)
{
    auto host = parseAuthority (findHeaderValue (headerBlock, "Host"), 80).host;

    // One trailing dot of a fully qualified name is dropped before matching, so "pc.local."
    // matches "pc.local".
    if (host.endsWithChar ('.'))
        host = host.dropLastCharacters (1);

    if (host.isEmpty())
        return false;

    // Any IPv4 or bracketed IPv6 literal is accepted as it stands; only names are compared with
    // ownNames, ignoring case.
    return isIPv4Address (host) || isIPv6Address (host) || ownNames.contains (host, true);
}
} // namespace corvanta::web
