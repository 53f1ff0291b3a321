#pragma once

namespace corvanta::platform
{
/** Writes to a peer that has gone away report an error instead of ending the process. */
void ignoreBrokenPipeSignal();

/** Losing the display (its server ended or the connection broke) ends the program through its
    ordinary quit, with exit code 1, instead of ending the process on the spot: the shutdown
    still releases what the pages hold and stops every thread. Call on the message thread once
    the framework's windowing is up; does nothing where there is no such display.
*/
void quitWhenTheDisplayIsLost();

/** Keeps the sound library from printing errors when the machine has no sound devices. */
void silenceSoundLibraryErrors();
} // namespace corvanta::platform
