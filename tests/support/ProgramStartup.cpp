/*
 * Waits for two kinds of readiness in the started program: its single main window matching the
 * bounds stored in settings, and its HTTP server answering. Both poll through waitFor and read
 * nothing but the settings file, the display and the port.
 */
#include "ProgramStartup.h"

#include "BridgeTestClients.h"
#include "DesktopWindows.h"
#include "Waiting.h"

namespace corvanta::test
{
juce::String waitForPlacedMainWindow (ProgramLauncher& program, int timeoutMilliseconds)
{
    const auto windows = DesktopWindows::waitFor ("Corvanta", true, 1, timeoutMilliseconds);

    if (windows.size() != 1)
        return {};

    const auto placed = waitFor ([&]
    {
        const auto stored = program.readSettings();
        const juce::Rectangle<int> storedBounds (stored["windowX"].getIntValue(), stored["windowY"].getIntValue(),
                                                 stored["windowWidth"].getIntValue(), stored["windowHeight"].getIntValue());
        // An empty rectangle means some bounds are not yet stored or read as zero; only a
        // non-empty, exact match counts.
        return ! storedBounds.isEmpty() && storedBounds == DesktopWindows::getGeometry (windows[0]);
    }, timeoutMilliseconds);

    return placed ? windows[0] : juce::String();
}

bool waitUntilServing (ProgramLauncher& program, int port, int timeoutMilliseconds)
{
    // Exiting early also ends the wait, so a crash is reported at once. The trailing isRunning
    // then turns that case into false.
    return waitFor ([&] { return exchangeHttp (port, "GET", "/api/connection-state").status == 200 || ! program.isRunning(); },
                    timeoutMilliseconds)
        && program.isRunning();
}
} // namespace corvanta::test
