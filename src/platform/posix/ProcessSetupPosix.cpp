#include "platform/ProcessSetup.h"

#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>

#if JUCE_LINUX
 #include <alsa/asoundlib.h>
#endif

namespace corvanta::platform
{
namespace
{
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
