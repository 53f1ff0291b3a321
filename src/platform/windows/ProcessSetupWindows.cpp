#include "platform/ProcessSetup.h"

namespace corvanta::platform
{
// Windows has no SIGPIPE: a write to a closed socket returns an error.
void ignoreBrokenPipeSignal() {}

// The framework's windowing on Windows has no connection to lose.
void quitWhenTheDisplayIsLost() {}

// No sound library prints errors on Windows.
void silenceSoundLibraryErrors() {}
} // namespace corvanta::platform
