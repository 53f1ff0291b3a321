/*
 * Runs a firewall rule job on a thread of its own and hands its result back on the message thread,
 * where a failure shows a warning. The default constructor passes the platform's install job only
 * where the rule is configurable; otherwise the job is empty and ensureAccess does nothing.
 * ensureAccess marks a check as running before it launches, and finish clears that mark and
 * records whether the rule was refused.
 */
#include "FirewallAccessRequest.h"

#include "WarningBox.h"

namespace corvanta::ui
{
FirewallAccessRequest::FirewallAccessRequest (juce::Component& ownerToUse)
    : FirewallAccessRequest (ownerToUse,
                             platform::FirewallRule::isConfigurable() ? Job (&platform::FirewallRule::ensureInstalled) : Job(),
                             &WarningBox::show)
{
}

FirewallAccessRequest::FirewallAccessRequest (juce::Component& ownerToUse, Job jobToRun, Warning warningToShow)
    : owner (ownerToUse),
      job (std::move (jobToRun)),
      warning (std::move (warningToShow))
{
}

void FirewallAccessRequest::ensureAccess()
{
    // With at most one check running at a time, a second call made while one is pending starts
    // nothing.
    if (job == nullptr || firewallAccessRefused || firewallCheckInProgress)
        return;

    firewallCheckInProgress = true;

    // Made here, on the message thread; the job's thread only carries it back.
    juce::Component::SafePointer<juce::Component> safeOwner (&owner);

    juce::Thread::launch ([job = job, safeOwner, request = this]
    {
        // The job reads no member of the request; its result is captured by value into the posted
        // step.
        const auto result = job();

        juce::MessageManager::callAsync ([safeOwner, request, result]
        {
            // The owner holds this request, so while the owner exists, so does the request.
            if (safeOwner.getComponent() != nullptr)
                request->finish (result);
        });
    });
}

void FirewallAccessRequest::finish (const platform::FirewallRule::Result& result)
{
    firewallCheckInProgress = false;
    // Once refused, every later ensureAccess returns at once, so the warning appears at most once
    // per request.
    firewallAccessRefused = ! result.success;

    if (! result.success && warning != nullptr)
        warning (platform::FirewallRule::warningTitle, platform::FirewallRule::makeWarningText (result.error));
}
} // namespace corvanta::ui
