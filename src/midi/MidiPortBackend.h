#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace corvanta::midi
{
/** Where MIDI ports come from: the framework's devices in the program, stand-ins in tests.

    Every port the backend hands out belongs to the caller. Sending on one output is only ever
    done by one thread at a time (the device manager serialises it).
*/
class MidiPortBackend
{
public:
    /** An open MIDI output. */
    class OutputPort
    {
    public:
        virtual ~OutputPort() = default;

        /** Sends at once, not scheduled. */
        virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    };

    /** An open MIDI input; it delivers to the callback given when it was opened, on a thread of
        its own, between start() and stop().
    */
    class InputPort
    {
    public:
        /** Stops the port first. */
        virtual ~InputPort() = default;

        virtual void start() = 0;

        /** Once this returns, no callback is running and none will start. */
        virtual void stop() = 0;
    };

    virtual ~MidiPortBackend() = default;

    /** The current devices of each kind (name and identifier), looked up anew on each call. */
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableInputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() = 0;

    /** Nothing when the device is absent or cannot be opened. */
    virtual std::unique_ptr<OutputPort> openOutput (const juce::String& identifier) = 0;

    /** Opens the input stopped; nothing when the device is absent or cannot be opened. The
        callback's source argument may be null (only the framework's own ports have one).
    */
    virtual std::unique_ptr<InputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) = 0;

    /** The backend of the built program: the framework's devices, or the virtual ports of a build
        made for end-to-end tests. Lives until the process ends.
    */
    static MidiPortBackend& getDefault();
};
} // namespace corvanta::midi
