#include "platform/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace corvanta::platform
{
bool openWithDefaultApplication (const juce::String& target, juce::String& error)
{
   #if JUCE_MAC
    const char* opener = "open";
   #else
    const char* opener = "xdg-open";
   #endif

    // An argument list, never a shell: the target is handed over as one word and not run.
    std::string targetText = target.toStdString();
    char* arguments[] = { const_cast<char*> (opener), targetText.data(), nullptr };

    pid_t child = 0;

    if (posix_spawnp (&child, opener, nullptr, nullptr, arguments, environ) != 0)
    {
        error = "Could not start the default application.";
        return false;
    }

    std::thread ([child] { ::waitpid (child, nullptr, 0); }).detach();
    return true;
}
} // namespace corvanta::platform
