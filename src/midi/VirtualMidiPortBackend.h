#pragma once

#include "MidiPortBackend.h"

namespace corvanta::midi
{
/** Virtual MIDI ports in a folder, for end-to-end tests of a build that has no sound devices.

    A device <id> exists, as an input and an output both named and identified <id>, while the file
    <id>.present exists in the folder. Every message sent to output <id> is appended to
    <id>.out.log as one line of upper-case hex bytes ("B0 32 01"), written through at once. Opening
    input <id> creates the named pipe <id>.in; every line of hex bytes written into it is delivered
    as one message on a thread of the backend.
*/
class VirtualMidiPortBackend final : public MidiPortBackend
{
public:
    /** Uses $HOME/fake-midi. */
    VirtualMidiPortBackend();
    explicit VirtualMidiPortBackend (const juce::File& folder);

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<OutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<InputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

    /** The log line of a message: its bytes in upper-case hex separated by single spaces. */
    static juce::String toHexLine (const juce::MidiMessage& message);

    /** Reads a line of hex bytes; false unless it holds exactly one complete MIDI message. */
    static bool parseHexLine (const juce::String& line, juce::MidiMessage& message);

private:
    juce::Array<juce::MidiDeviceInfo> getPresentDevices() const;
    bool isPresent (const juce::String& identifier) const;

    const juce::File folder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiPortBackend)
};
} // namespace corvanta::midi
