/*
 * Tests FirewallRule's helpers, none of which touches a real firewall. matches decides whether a
 * rule's properties describe the program's own rule, and makeAddParameters builds the argument
 * text for adding that rule. interpret turns how an add request ended into a success flag and a
 * sentence, and makeWarningText frames that sentence. Properties fields can be reset, which stands
 * for a value that could not be read.
 */
#include "platform/FirewallRule.h"

#include <gtest/gtest.h>

using corvanta::platform::FirewallRule;

namespace
{
// The path has spaces in it, so the quoting of program= is exercised.
const juce::String programPath ("C:\\Program Files\\Halvorn Sonic\\Corvanta\\Corvanta.exe");

FirewallRule::Properties allowingRule()
{
    // This is the baseline that matches; each case changes one property. The cases name direction
    // 2 as outbound, action 0 as blocking and protocol 6 as TCP only, and show that profiles 2 or
    // 3 are not enough.
    FirewallRule::Properties rule;
    rule.name = "Corvanta local network access";
    rule.applicationName = programPath;
    rule.enabled = true;
    rule.direction = 1;
    rule.action = 1;
    rule.profiles = 7;
    rule.protocol = 256;
    return rule;
}
} // namespace

TEST (FirewallRule, MatchesOnlyAnEnabledInboundAllowRuleForThisProgramOnEveryProfileAndProtocol)
{
    struct Case
    {
        const char* rule;
        std::function<void (FirewallRule::Properties&)> change;
        bool matches;
    };

    // Traced through the cases: profiles must include at least the three baseline bits, since
    // 0x7fffffff matches but 3 does not. The path compares without regard to case, while the name
    // must match exactly. Any unreadable field fails.
    const Case cases[] = {
        { "the program's own rule", [] (auto&) {}, true },
        { "more profile bits than the three", [] (auto& r) { r.profiles = 0x7fffffff; }, true },
        { "the path in other capitals", [] (auto& r) { r.applicationName = programPath.toLowerCase(); }, true },
        { "the private profile only", [] (auto& r) { r.profiles = 2; }, false },
        { "domain and private only", [] (auto& r) { r.profiles = 3; }, false },
        { "TCP only", [] (auto& r) { r.protocol = 6; }, false },
        { "another name", [] (auto& r) { r.name = "Corvanta"; }, false },
        { "the name in other capitals", [] (auto& r) { r.name = "corvanta local network access"; }, false },
        { "another program", [] (auto& r) { r.applicationName = "C:\\Other\\Corvanta.exe"; }, false },
        { "no program", [] (auto& r) { r.applicationName = juce::String(); }, false },
        { "disabled", [] (auto& r) { r.enabled = false; }, false },
        { "outbound", [] (auto& r) { r.direction = 2; }, false },
        { "blocking", [] (auto& r) { r.action = 0; }, false },
        { "the name could not be read", [] (auto& r) { r.name.reset(); }, false },
        { "the program could not be read", [] (auto& r) { r.applicationName.reset(); }, false },
        { "the protocol could not be read", [] (auto& r) { r.protocol.reset(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rule);
        auto rule = allowingRule();
        c.change (rule);
        EXPECT_EQ (FirewallRule::matches (rule, programPath), c.matches);
    }

    // An empty program path matches nothing, even against a rule whose application is set.
    EXPECT_FALSE (FirewallRule::matches (allowingRule(), {})) << "without the program's own path nothing matches";
}

TEST (FirewallRule, TheAddRequestNamesTheRuleAndQuotesTheProgramWithoutItsQuotes)
{
    struct Case
    {
        juce::String path;
        juce::String parameters;
    };

    // In the second case the quote characters are dropped, so the path C:\odd" dir=out "\...exe
    // stays one quoted program value instead of ending early and adding its own dir=out.
    const Case cases[] = {
        { programPath,
          "advfirewall firewall add rule name=\"Corvanta local network access\" dir=in action=allow enable=yes profile=any "
          "remoteip=localsubnet program=\"C:\\Program Files\\Halvorn Sonic\\Corvanta\\Corvanta.exe\"" },
        { "C:\\odd\" dir=out \"\\Corvanta.exe",
          "advfirewall firewall add rule name=\"Corvanta local network access\" dir=in action=allow enable=yes profile=any "
          "remoteip=localsubnet program=\"C:\\odd dir=out \\Corvanta.exe\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (FirewallRule::makeAddParameters (c.path), c.parameters);
    }
}

TEST (FirewallRule, EachWayTheAddRequestEndsHasItsSentence)
{
    using Kind = FirewallRule::AddOutcome::Kind;

    struct Case
    {
        Kind kind;
        unsigned long code;
        bool success;
        const char* error;
    };

    // Only finished with 0 succeeds. Every other finished code gets the same sentence, a start
    // error shows its code in unsigned decimal, 1223 gets the permission sentence, and
    // noProgramFile ignores the code.
    const Case cases[] = {
        { Kind::finished, 0, true, "" },
        { Kind::finished, 1, false, "Windows could not add the Corvanta firewall rule." },
        { Kind::finished, 0xffffffffUL, false, "Windows could not add the Corvanta firewall rule." },
        { Kind::startFailed, 1223, false, "Windows permission was not granted." },
        { Kind::startFailed, 5, false, "Windows could not add the firewall rule (error 5)." },
        { Kind::startFailed, 4294967295UL, false, "Windows could not add the firewall rule (error 4294967295)." },
        { Kind::noProgramFile, 0, false, "Could not find the Corvanta application file." },
    };

    for (const auto& c : cases)
    {
        // Casting the code to an unsigned 64-bit value lets a code such as 4294967295 print
        // without a sign.
        SCOPED_TRACE (juce::String ((int) c.kind) + " / " + juce::String ((juce::uint64) c.code));
        const auto result = FirewallRule::interpret ({ c.kind, c.code });
        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.error, c.error);
    }

    EXPECT_EQ (FirewallRule::makeWarningText ("Windows permission was not granted."),
               "Windows permission was not granted.\n\nCorvanta still works in this computer's browser.");
}

TEST (FirewallRule, ThisSystemHasNoRuleToConfigure)
{
    // In this build isConfigurable is false, so there is no rule to set up.
    EXPECT_FALSE (FirewallRule::isConfigurable());
}
