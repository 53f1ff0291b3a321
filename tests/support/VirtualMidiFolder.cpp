/*
 * Simulates MIDI devices as files in a fake-midi folder under the given home: a .present file
 * marks a device as present, .out.log holds its output, and a pipe named .in carries input lines
 * to it.
 */
#include "VirtualMidiFolder.h"

#include "BridgeTestClients.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvanta::test
{
VirtualMidiFolder::VirtualMidiFolder (const juce::File& home) : folder (home.getChildFile ("fake-midi"))
{
    folder.createDirectory();
}

void VirtualMidiFolder::add (const juce::String& identifier) const
{
    // create leaves an existing file in place, so adding a device twice has no further effect.
    folder.getChildFile (identifier + ".present").create();
}

void VirtualMidiFolder::remove (const juce::String& identifier) const
{
    folder.getChildFile (identifier + ".present").deleteFile();
}

juce::String VirtualMidiFolder::outputLog (const juce::String& identifier) const
{
    return folder.getChildFile (identifier + ".out.log").loadFileAsString();
}

bool VirtualMidiFolder::writeToInput (const juce::String& identifier, const std::string& line, int timeoutMilliseconds) const
{
    const auto pipe = folder.getChildFile (identifier + ".in").getFullPathName();
    int handle = -1;

    // Opening for writing without a reader fails at once; the program opens its end when it
    // opens the device.
    if (! waitFor ([&] { return (handle = ::open (pipe.toRawUTF8(), O_WRONLY | O_NONBLOCK)) >= 0; }, timeoutMilliseconds))
        return false;

    // A single nonblocking write; if the pipe takes only part of the line, the call returns false.
    const auto written = ::write (handle, line.data(), line.size());
    ::close (handle);
    return written == (ssize_t) line.size();
}
} // namespace corvanta::test
