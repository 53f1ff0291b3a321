#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace corvanta::test
{
/** The virtual MIDI devices of the program built with virtual ports, in $HOME/fake-midi: a
    device exists while its <id>.present file does, what the program sends to it is logged in
    <id>.out.log, and lines written into the pipe <id>.in arrive as MIDI from it.
*/
class VirtualMidiFolder
{
public:
    explicit VirtualMidiFolder (const juce::File& home);

    void add (const juce::String& identifier) const;
    void remove (const juce::String& identifier) const;

    juce::String outputLog (const juce::String& identifier) const;
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** Writes one line of hex bytes into the device's pipe once the program reads it. */
    bool writeToInput (const juce::String& identifier, const std::string& line, int timeoutMilliseconds = 5000) const;

private:
    juce::File folder;
};
} // namespace corvanta::test
