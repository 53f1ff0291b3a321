#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace corvanta::platform
{
/** The inbound firewall rule that lets phones and tablets on the local network reach the
    program. Only Windows has such a rule to configure; elsewhere there is nothing to do.
*/
struct FirewallRule
{
    /** What one of the system's firewall rules says; a property that could not be read is empty. */
    struct Properties
    {
        std::optional<juce::String> name;
        std::optional<juce::String> applicationName;
        std::optional<bool> enabled;
        std::optional<long> direction;
        std::optional<long> action;
        std::optional<long> profiles;
        std::optional<long> protocol;
    };

    /** How asking the system to add the rule ended. */
    struct AddOutcome
    {
        enum class Kind
        {
            noProgramFile,  // the program's own file could not be found
            startFailed,    // the elevated request did not start; code is the system error
            finished        // the request ran; code is its exit code
        };

        Kind kind;
        unsigned long code = 0;
    };

    struct Result
    {
        bool success = false;
        juce::String error; // empty on success
    };

    static constexpr const char* name = "Corvanta local network access";
    static constexpr const char* warningTitle = "Local network access was not enabled";

    static constexpr long inbound = 1;
    static constexpr long allow = 1;
    static constexpr long anyProtocol = 256;
    static constexpr long domainPrivateAndPublic = 1 | 2 | 4;

    /** True when the rule allows the program at programPath on every profile and protocol. */
    static bool matches (const Properties& rule, const juce::String& programPath);

    /** The arguments of the system's netsh command that add the rule for the program. */
    static juce::String makeAddParameters (const juce::String& programPath);

    /** Success, or the sentence that tells the user why the rule was not added. */
    static Result interpret (const AddOutcome& outcome);

    /** The warning shown once per run when the rule was not added. */
    static juce::String makeWarningText (const juce::String& error);

    /** Whether this system has a firewall rule for the program to configure at all. */
    static bool isConfigurable();

    /** Whether the system's firewall holds a rule that matches the running program. */
    static bool isInstalled();

    /** Looks for a matching rule and, when there is none, asks the user's permission to add
        one. Blocks until the system's request has ended; never call it on the message thread.
    */
    static Result ensureInstalled();
};
} // namespace corvanta::platform
