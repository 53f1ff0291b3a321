/*
 * Checks whether the firewall already has a rule for the running program and, if not, adds one by
 * running netsh elevated. isInstalled reaches the firewall policy through COM, walks its rules one
 * at a time, reads each rule's properties and hands them with the program's path to
 * FirewallRule::matches. ensureInstalled runs that check first and calls addRule only when no rule
 * matched; addRule passes netsh's outcome or exit code to FirewallRule::interpret. Each call sets
 * up COM for its own thread and lifetime through ScopedComInitialiser.
 */
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <netfw.h>
#include <shellapi.h>

#include "platform/FirewallRule.h"

namespace corvanta::platform
{
namespace
{
const CLSID netFwPolicy2Class = { 0xE2B3C97F, 0x6AE1, 0x41AC, { 0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD } };
const IID netFwPolicy2Interface = { 0x98325047, 0xC671, 0x4174, { 0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86 } };
const IID netFwRuleInterface = { 0xAF230D27, 0xBABA, 0x4E42, { 0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2 } };
const IID enumVariantInterface = { 0x00020404, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

/** Initialises COM for this thread, apartment-threaded, for as long as it lives. */
class ScopedComInitialiser
{
public:
    ScopedComInitialiser() : result (::CoInitializeEx (nullptr, COINIT_APARTMENTTHREADED)) {}

    // Only a successful CoInitializeEx (S_OK or S_FALSE) is balanced here; after
    // RPC_E_CHANGED_MODE the thread's COM belongs to someone else and is left alone.
    ~ScopedComInitialiser()
    {
        if (SUCCEEDED (result))
            ::CoUninitialize();
    }

    /** Also usable when the thread had COM already, in the other mode. */
    bool isUsable() const { return SUCCEEDED (result) || result == RPC_E_CHANGED_MODE; }

private:
    HRESULT result;
};

/** Releases a COM interface when it goes out of scope. */
template <typename Interface>
struct ComReference
{
    ComReference() = default;
    ComReference (const ComReference&) = delete;
    ComReference& operator= (const ComReference&) = delete;

    ~ComReference()
    {
        if (pointer != nullptr)
            pointer->Release();
    }

    // Used for out-parameters, so call it only while pointer is still null, as every use here
    // does; a held pointer written over would never be released.
    void** address() { return reinterpret_cast<void**> (&pointer); }

    Interface* pointer = nullptr;
};

// The string is freed on every path, even when the call failed yet still returned one; an empty
// optional means the property could not be read.
std::optional<juce::String> takeText (HRESULT result, BSTR text)
{
    if (FAILED (result) || text == nullptr)
    {
        ::SysFreeString (text);
        return {};
    }

    juce::String value (text);
    ::SysFreeString (text);
    return value;
}

/** Reads the properties in order and stops at the first that cannot be read. */
FirewallRule::Properties readProperties (INetFwRule& rule)
{
    FirewallRule::Properties properties;

    BSTR text = nullptr;
    // A failed read returns at once, so this field and every later one keep their defaults and
    // matches sees only the properties read before it.
    if (! (properties.name = takeText (rule.get_Name (&text), text)))
        return properties;

    text = nullptr;
    if (! (properties.applicationName = takeText (rule.get_ApplicationName (&text), text)))
        return properties;

    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED (rule.get_Enabled (&enabled)))
        return properties;
    // Any value other than VARIANT_TRUE counts as disabled.
    properties.enabled = enabled == VARIANT_TRUE;

    NET_FW_RULE_DIRECTION direction {};
    if (FAILED (rule.get_Direction (&direction)))
        return properties;
    properties.direction = (long) direction;

    NET_FW_ACTION action {};
    if (FAILED (rule.get_Action (&action)))
        return properties;
    properties.action = (long) action;

    long profiles = 0;
    if (FAILED (rule.get_Profiles (&profiles)))
        return properties;
    properties.profiles = profiles;

    long protocol = 0;
    if (FAILED (rule.get_Protocol (&protocol)))
        return properties;
    properties.protocol = protocol;

    return properties;
}

juce::String getProgramPath()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
}

FirewallRule::Result addRule()
{
    const auto programPath = getProgramPath();

    // Without a path there is nothing for a rule to name, so netsh is not started.
    if (programPath.isEmpty())
        return FirewallRule::interpret ({ FirewallRule::AddOutcome::Kind::noProgramFile });

    const auto parameters = FirewallRule::makeAddParameters (programPath);

    SHELLEXECUTEINFOW request {};
    request.cbSize = sizeof (request);
    request.fMask = SEE_MASK_NOCLOSEPROCESS;
    request.lpVerb = L"runas"; // Windows asks the user for permission
    request.lpFile = L"netsh.exe";
    request.lpParameters = parameters.toWideCharPointer();
    request.nShow = SW_HIDE;

    if (! ::ShellExecuteExW (&request))
        return FirewallRule::interpret ({ FirewallRule::AddOutcome::Kind::startFailed, ::GetLastError() });

    // Starts non-zero so that a missing process handle or an unreadable exit code reaches
    // interpret as exit code 1, never as 0.
    DWORD exitCode = 1;

    // Blocks the caller until netsh ends, however long that takes.
    if (request.hProcess != nullptr)
    {
        ::WaitForSingleObject (request.hProcess, INFINITE);

        if (! ::GetExitCodeProcess (request.hProcess, &exitCode))
            exitCode = 1;

        ::CloseHandle (request.hProcess);
    }

    return FirewallRule::interpret ({ FirewallRule::AddOutcome::Kind::finished, exitCode });
}
} // namespace

// Always true on this platform.
bool FirewallRule::isConfigurable()
{
    return true;
}

// Any failure to reach the policy or its rules answers false, the same as finding no rule, so
// ensureInstalled then tries to add one.
bool FirewallRule::isInstalled()
{
    const auto programPath = getProgramPath();

    if (programPath.isEmpty())
        return false;

    ScopedComInitialiser com;

    if (! com.isUsable())
        return false;

    ComReference<INetFwPolicy2> policy;
    ComReference<INetFwRules> rules;
    ComReference<IUnknown> enumerator;
    ComReference<IEnumVARIANT> items;

    if (FAILED (::CoCreateInstance (netFwPolicy2Class, nullptr, CLSCTX_INPROC_SERVER, netFwPolicy2Interface, policy.address()))
        || FAILED (policy.pointer->get_Rules (&rules.pointer))
        || FAILED (rules.pointer->get__NewEnum (&enumerator.pointer))
        || FAILED (enumerator.pointer->QueryInterface (enumVariantInterface, items.address())))
        return false;

    // Ends only at a matching rule (true), or when Next answers anything but S_OK or fetches
    // nothing, at the list's end or on error (false).
    for (;;)
    {
        VARIANT item;
        ::VariantInit (&item);
        ULONG fetched = 0;

        if (items.pointer->Next (1, &item, &fetched) != S_OK || fetched == 0)
        {
            ::VariantClear (&item);
            return false;
        }

        bool found = false;

        // Items that are not dispatch objects, or do not give the rule interface, are skipped.
        if (item.vt == VT_DISPATCH && item.pdispVal != nullptr)
        {
            ComReference<INetFwRule> rule;

            if (SUCCEEDED (item.pdispVal->QueryInterface (netFwRuleInterface, rule.address())))
                found = matches (readProperties (*rule.pointer), programPath);
        }

        ::VariantClear (&item);

        if (found)
            return true;
    }
}

FirewallRule::Result FirewallRule::ensureInstalled()
{
    // An existing rule is reported as success without asking for elevation.
    if (isInstalled())
        return { true, {} };

    // The shell's elevated start wants COM on the calling thread.
    ScopedComInitialiser com;
    // com stays in scope until addRule returns, which sets up no COM of its own.
    return addRule();
}
} // namespace corvanta::platform
