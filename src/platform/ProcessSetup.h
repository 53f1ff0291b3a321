#pragma once

#include <functional>

namespace corvanta::platform
{
/** Writes to a peer that has gone away report an error instead of ending the process. */
void ignoreBrokenPipeSignal();

/** The system's requests to end the process (SIGTERM, SIGINT) call onQuitRequested on a
    thread of its own; the caller moves the work to the message thread. Does nothing where
    the framework delivers such requests itself.
*/
void handleQuitRequests (std::function<void()> onQuitRequested);

/** Keeps the sound library from printing errors when the machine has no sound devices. */
void silenceSoundLibraryErrors();
} // namespace corvanta::platform
