#include "platform/ProcessSetup.h"

#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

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

// The display library calls this once the framework's handler of a lost connection returns,
// and by default ends the process there, skipping the program's shutdown. Returning instead
// leaves the connection failed: every later call on it gives up at once.
void quitAfterLosingTheDisplay (Display*, void*)
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->setApplicationReturnValue (1);

    juce::JUCEApplicationBase::quit();
}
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

void quitWhenTheDisplayIsLost()
{
   #if JUCE_LINUX
    auto* windowing = juce::XWindowSystem::getInstance();

    if (auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr)
        XSetIOErrorExitHandler (display, quitAfterLosingTheDisplay, nullptr);
   #endif
}

void silenceSoundLibraryErrors()
{
   #if JUCE_LINUX
    snd_lib_error_set_handler (ignoreSoundLibraryError);
   #endif
}
} // namespace corvanta::platform
