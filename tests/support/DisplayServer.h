#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace corvanta::test
{
/** A display server (Xvfb, 1280x1024) of the test's own, which the test may end while a
    program is connected to it without taking away the display that the rest of the test uses.
    Start it only inside an isolated run (tests/support/run-isolated.sh): it takes a free
    display number there.
*/
class DisplayServer
{
public:
    DisplayServer();
    ~DisplayServer();

    /** The display's name, such as ":1"; empty when the server did not start. */
    juce::String getName() const { return name; }

    /** Ends the server, as when the desktop session ends; every connection to it breaks. */
    void end();

private:
    pid_t processId = 0;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayServer)
};
} // namespace corvanta::test
