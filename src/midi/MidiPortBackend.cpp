/*
 * Chooses the process-wide port backend when building: virtual ports when CORVANTA_FAKE_MIDI is
 * set, else the framework's devices.
 */
#include "MidiPortBackend.h"

#include "JuceMidiPortBackend.h"
#include "VirtualMidiPortBackend.h"

namespace corvanta::midi
{
MidiPortBackend& MidiPortBackend::getDefault()
{
   #if CORVANTA_FAKE_MIDI
    static VirtualMidiPortBackend backend;
   #else
    static JuceMidiPortBackend backend;
   #endif

    return backend;
}
} // namespace corvanta::midi
