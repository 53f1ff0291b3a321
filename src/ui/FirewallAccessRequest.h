#pragma once

#include "platform/FirewallRule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace corvanta::ui
{
/** Asks for the firewall rule that lets phones reach the program, on a thread of its own, and
    tells the user once per run when it was not added.

    Everything but the job itself runs on the message thread. The job never touches its owner:
    it always posts its result, and the posted step does nothing once the owner is gone.
*/
class FirewallAccessRequest
{
public:
    using Job = std::function<platform::FirewallRule::Result()>;
    using Warning = std::function<void (const juce::String& title, const juce::String& text)>;

    /** The platform's rule and the framework's native warning box; no job at all where the
        platform has no rule to configure. */
    explicit FirewallAccessRequest (juce::Component& owner);

    FirewallAccessRequest (juce::Component& owner, Job job, Warning warning);

    /** Starts a job unless one is running or the rule was refused earlier in this run. */
    void ensureAccess();

    bool isCheckInProgress() const { return firewallCheckInProgress; }
    bool wasRefused() const { return firewallAccessRefused; }

private:
    void finish (const platform::FirewallRule::Result& result);

    juce::Component& owner;
    Job job;
    Warning warning;

    bool firewallCheckInProgress = false;
    bool firewallAccessRefused = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirewallAccessRequest)
};
} // namespace corvanta::ui
