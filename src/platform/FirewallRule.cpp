#include "platform/FirewallRule.h"

namespace corvanta::platform
{
bool FirewallRule::matches (const Properties& rule, const juce::String& programPath)
{
    if (! (rule.name && rule.applicationName && rule.enabled && rule.direction && rule.action && rule.profiles && rule.protocol))
        return false;

    // A rule that allows the program only on some profiles or for one protocol would leave
    // phones unable to reach it on some networks, so it does not count.
    return *rule.name == name
        && rule.applicationName->isNotEmpty()
        && programPath.isNotEmpty()
        && rule.applicationName->equalsIgnoreCase (programPath)
        && *rule.enabled
        && *rule.direction == inbound
        && *rule.action == allow
        && (*rule.profiles & domainPrivateAndPublic) == domainPrivateAndPublic
        && *rule.protocol == anyProtocol;
}

juce::String FirewallRule::makeAddParameters (const juce::String& programPath)
{
    // A double quote in the path would end the quoted program argument early.
    return juce::String ("advfirewall firewall add rule name=") + "\"" + name + "\""
         + " dir=in action=allow enable=yes profile=any remoteip=localsubnet program="
         + "\"" + programPath.removeCharacters ("\"") + "\"";
}

FirewallRule::Result FirewallRule::interpret (const AddOutcome& outcome)
{
    constexpr unsigned long userDeclined = 1223; // ERROR_CANCELLED

    switch (outcome.kind)
    {
        case AddOutcome::Kind::noProgramFile:
            return { false, "Could not find the Corvanta application file." };

        case AddOutcome::Kind::startFailed:
            if (outcome.code == userDeclined)
                return { false, "Windows permission was not granted." };

            return { false, "Windows could not add the firewall rule (error " + juce::String ((juce::uint64) outcome.code) + ")." };

        case AddOutcome::Kind::finished:
            if (outcome.code == 0)
                return { true, {} };

            return { false, "Windows could not add the Corvanta firewall rule." };
    }

    return { false, "Windows could not add the Corvanta firewall rule." };
}

juce::String FirewallRule::makeWarningText (const juce::String& error)
{
    return error + "\n\nCorvanta still works in this computer's browser.";
}
} // namespace corvanta::platform
