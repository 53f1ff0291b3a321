#include "platform/ShellOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace corvanta::platform
{
namespace
{
/** The framework opens its sockets without close-on-exec. A viewer started from here would
    otherwise keep the control server's listening port open for as long as it runs, so that
    restarting the network side, or the program, could no longer bind it.
*/
struct ChildDescriptors
{
    ChildDescriptors()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);

       #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        posix_spawn_file_actions_addclosefrom_np (&actions, 3);
       #elif defined(POSIX_SPAWN_CLOEXEC_DEFAULT)
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_CLOEXEC_DEFAULT);
       #endif
    }

    ~ChildDescriptors()
    {
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};
} // namespace

bool openWithDefaultApplication (const juce::String& target, juce::String& error, std::function<void()> onOpenerFailed)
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
    ChildDescriptors descriptors;

    if (posix_spawnp (&child, opener, &descriptors.actions, &descriptors.attributes, arguments, environ) != 0)
    {
        error = "Could not start the default application.";
        return false;
    }

    // Starting the opener is not yet opening the document: xdg-open ends with 3 or 4 when no
    // application takes it. An opener that runs the viewer itself holds this wait for as long
    // as the viewer is open; the thread holds nothing but the callback.
    std::thread ([child, onOpenerFailed = std::move (onOpenerFailed)]
    {
        int status = 0;
        pid_t ended;

        do
            ended = ::waitpid (child, &status, 0);
        while (ended < 0 && errno == EINTR);

        if (ended == child && WIFEXITED (status) && WEXITSTATUS (status) != 0 && onOpenerFailed != nullptr)
            onOpenerFailed();
    }).detach();

    return true;
}
} // namespace corvanta::platform
