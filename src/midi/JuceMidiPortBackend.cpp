/*
 * Wraps the framework's MIDI devices as the backend's ports. An output port passes each message
 * straight to its device. An input port stands between the device and the caller's callback, and
 * forwards a message only while delivering is set, checked under deliveryLock. The open functions
 * give null for an empty identifier or a device that fails to open.
 */
#include "JuceMidiPortBackend.h"

#include <mutex>

namespace corvanta::midi
{
namespace
{
class JuceOutputPort final : public MidiPortBackend::OutputPort
{
public:
    explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> outputToUse)
        : output (std::move (outputToUse))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        output->sendMessageNow (message);
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
};

/** Stands between the framework's input and the real callback: the framework's stop() only stops
    new deliveries, so a message already on its way could otherwise still reach an owner that has
    begun to go away. Here stop() waits for it.
*/
class JuceInputPort final : public MidiPortBackend::InputPort,
                            private juce::MidiInputCallback
{
public:
    JuceInputPort (const juce::String& identifier, juce::MidiInputCallback& callbackToUse)
        : callback (callbackToUse),
          input (juce::MidiInput::openDevice (identifier, this))
    {
    }

    // Delivery is shut off first, so the callback is no longer reached while the device closes.
    ~JuceInputPort() override
    {
        stop();
        input.reset();
    }

    bool isOpen() const { return input != nullptr; }

    // delivering is set before the device starts, so the first message it delivers is not dropped.
    void start() override
    {
        {
            const std::lock_guard<std::mutex> guard (deliveryLock);
            delivering = true;
        }

        input->start();
    }

    // input may be null only while a failed port is being destroyed; openInput never hands such a
    // port out.
    void stop() override
    {
        if (input != nullptr)
            input->stop();

        // Taking deliveryLock waits for a handler already inside the callback; once this returns,
        // any delivery still arriving sees delivering false and is dropped.
        const std::lock_guard<std::mutex> guard (deliveryLock);
        delivering = false;
    }

private:
    // Holding the lock through the call is what lets stop() wait for this delivery to finish.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        const std::lock_guard<std::mutex> guard (deliveryLock);

        if (delivering)
            callback.handleIncomingMidiMessage (source, message);
    }

    void handlePartialSysexMessage (juce::MidiInput* source, const juce::uint8* data, int numBytesSoFar, double timestamp) override
    {
        const std::lock_guard<std::mutex> guard (deliveryLock);

        if (delivering)
            callback.handlePartialSysexMessage (source, data, numBytesSoFar, timestamp);
    }

    juce::MidiInputCallback& callback;
    std::mutex deliveryLock;
    bool delivering = false;
    std::unique_ptr<juce::MidiInput> input;
};
} // namespace

juce::Array<juce::MidiDeviceInfo> JuceMidiPortBackend::getAvailableInputs()
{
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> JuceMidiPortBackend::getAvailableOutputs()
{
    return juce::MidiOutput::getAvailableDevices();
}

std::unique_ptr<MidiPortBackend::OutputPort> JuceMidiPortBackend::openOutput (const juce::String& identifier)
{
    if (identifier.isEmpty())
        return nullptr;

    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return nullptr;
}

std::unique_ptr<MidiPortBackend::InputPort> JuceMidiPortBackend::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (identifier.isEmpty())
        return nullptr;

    auto port = std::make_unique<JuceInputPort> (identifier, callback);

    // The constructor keeps a null device when opening fails; such a port is discarded here.
    if (! port->isOpen())
        return nullptr;

    return port;
}
} // namespace corvanta::midi
