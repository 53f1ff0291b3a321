#include <windows.h>
#include <shellapi.h>

#include "platform/ShellOpen.h"

namespace corvanta::platform
{
bool openWithDefaultApplication (const juce::String& target, juce::String& error, std::function<void()>)
{
    // The "open" verb hands the document to its registered viewer; the target is never run as a command line.
    const auto result = reinterpret_cast<INT_PTR> (::ShellExecuteW (nullptr, L"open", target.toWideCharPointer(),
                                                                    nullptr, nullptr, SW_SHOWNORMAL));

    // The shell answers at once, a document without an application included, so nothing is
    // reported later.
    if (result <= 32)
    {
        error = "Could not start the default application.";
        return false;
    }

    return true;
}
} // namespace corvanta::platform
