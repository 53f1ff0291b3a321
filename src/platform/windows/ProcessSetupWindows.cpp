#include "platform/ProcessSetup.h"

namespace corvanta::platform
{
// Windows has no SIGPIPE: a write to a closed socket returns an error.
void ignoreBrokenPipeSignal() {}

// The framework turns the system's end-session and close requests into systemRequestedQuit.
void handleQuitRequests (std::function<void()>) {}

// No sound library prints errors on Windows.
void silenceSoundLibraryErrors() {}
} // namespace corvanta::platform
