#pragma once

#include "ProgramLauncher.h"

namespace corvanta::test
{
/** Waits until the started program shows its one main window where its stored bounds say.
    Returns the window, or an empty string when it did not within the time.

    The settings file may be written before the display has the window where the program put
    it: the window counts as placed once both agree.
*/
juce::String waitForPlacedMainWindow (ProgramLauncher& program, int timeoutMilliseconds);

/** Waits until the started program's page server answers on the loopback port; false when it
    did not within the time, or the program ended first.
*/
bool waitUntilServing (ProgramLauncher& program, int port, int timeoutMilliseconds);
} // namespace corvanta::test
