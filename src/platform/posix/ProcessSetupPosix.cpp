#include "platform/ProcessSetup.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <thread>
#include <unistd.h>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
#endif

namespace corvanta::platform
{
namespace
{
int quitSignalPipe[2] = { -1, -1 };

void forwardQuitSignal (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write (quitSignalPipe[1], &byte, 1);
}

#if JUCE_LINUX
void ignoreSoundLibraryError (const char*, int, const char*, int, const char*, ...) {}
#endif
} // namespace

void ignoreBrokenPipeSignal()
{
    std::signal (SIGPIPE, SIG_IGN);
}

void handleQuitRequests (std::function<void()> onQuitRequested)
{
    if (quitSignalPipe[0] >= 0 || ::pipe (quitSignalPipe) != 0)
        return;

    // A signal handler may only write a byte; the thread turns it into the quit request.
    std::thread ([callback = std::move (onQuitRequested)]
    {
        for (;;)
        {
            char byte = 0;
            const auto received = ::read (quitSignalPipe[0], &byte, 1);

            if (received == 1)
            {
                if (callback != nullptr)
                    callback();
            }
            else if (received < 0 && errno == EINTR)
            {
                continue;
            }
            else
            {
                break;
            }
        }
    }).detach();

    struct sigaction action {};
    action.sa_handler = forwardQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

void silenceSoundLibraryErrors()
{
   #if JUCE_LINUX
    snd_lib_error_set_handler (ignoreSoundLibraryError);
   #endif
}
} // namespace corvanta::platform
