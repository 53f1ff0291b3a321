#include "platform/FirewallRule.h"

namespace corvanta::platform
{
// No firewall here asks for a per-program rule; the network side is reachable as it is.
bool FirewallRule::isConfigurable()
{
    return false;
}

bool FirewallRule::isInstalled()
{
    return false;
}

FirewallRule::Result FirewallRule::ensureInstalled()
{
    return { true, {} };
}
} // namespace corvanta::platform
