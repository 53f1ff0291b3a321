#pragma once

#include "midi/MidiPortBackend.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::test
{
/** MIDI ports for tests: device lists that change on demand, opens that can be made to fail,
    outputs that record every message with the time it was sent, and inputs that deliver injected
    messages on a thread of their own, as a real MIDI input does.
*/
class FakeMidiPortBackend final : public midi::MidiPortBackend
{
public:
    struct SentMessage
    {
        juce::String outputIdentifier;
        std::string hex;                // "90 3C 64"
        double sentAtMilliseconds = 0;  // juce::Time::getMillisecondCounterHiRes()
    };

    FakeMidiPortBackend();
    ~FakeMidiPortBackend() override;

    /** Lists a device; the name defaults to the identifier. */
    void addInput (const juce::String& identifier, const juce::String& name = {});
    void addOutput (const juce::String& identifier, const juce::String& name = {});
    /** Lists an input and an output with the same identifier. */
    void addDevice (const juce::String& identifier);
    void removeInput (const juce::String& identifier);
    void removeOutput (const juce::String& identifier);

    /** The device goes away and comes back under the same identifier between two looks at the
        list: the outputs of it that are open now stay open and take messages, which reach
        nothing, while the list shows no change and a new open works. */
    void makeOpenOutputsDead (const juce::String& identifier);

    /** While set, opening that device fails even when it is listed. */
    void setOpenFails (const juce::String& identifier, bool shouldFail);

    /** While set, opening that output waits, as a slow driver does, until it is cleared. */
    void setOutputOpenWaits (const juce::String& identifier, bool shouldWait);

    /** True once an open of an output is waiting, within the time. */
    bool waitUntilAnOutputOpenWaits (int timeoutMilliseconds = 5000);

    /** Queues a message on every started input with that identifier; false when there is none. */
    bool inject (const juce::String& inputIdentifier, const juce::MidiMessage& message);

    /** Waits until every queued message was delivered (or dropped by a stopped input). */
    bool waitUntilDelivered (int timeoutMilliseconds = 5000);

    std::vector<SentMessage> getSentMessages() const;
    std::vector<std::string> getSentHex (const juce::String& outputIdentifier) const;
    void clearSentMessages();

    int getOutputOpenCount (const juce::String& identifier) const; // successful opens so far
    int getInputOpenCount (const juce::String& identifier) const;
    bool isOutputOpen (const juce::String& identifier) const;
    bool isInputOpen (const juce::String& identifier) const;
    bool isInputStarted (const juce::String& identifier) const;

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<OutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<InputPort> openInput (const juce::String& identifier, juce::MidiInputCallback& callback) override;

    /** Arms one message to arrive on that input as the calling thread goes through its step-th
        step (counted from 0) from now: a list read ("inputs listed"), or a port opened, started,
        stopped or closed ("input stopped surface"), and to be handled before that thread goes on.
        So a test can have a device send at any chosen moment of a device change, the same way on
        every run. Steps of other threads do not count.
        As from the device itself, the message is lost when no input of it is started then. */
    void injectAtStep (int step, const juce::String& inputIdentifier, const juce::MidiMessage& message);

    /** Disarms injectAtStep(); a message whose step never came is injected now. Gives the steps the
        thread went through since it was armed, in order. */
    std::vector<juce::String> finishStepInjection();

    /** The bytes of a message as "90 3C 64". */
    static std::string toHex (const juce::MidiMessage& message);

private:
    class FakeOutput;
    class FakeInput;

    void recordSent (const juce::String& identifier, const juce::MidiMessage& message);
    void passStep (const juce::String& step); // never under lock
    void outputClosed (FakeOutput* output);
    void inputClosed (FakeInput* input);

    mutable std::mutex lock;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    juce::StringArray failingOpens;
    juce::StringArray waitingOpens;    // outputs whose open waits
    int openersWaiting = 0;
    std::condition_variable openWaitChanged;
    std::vector<SentMessage> sent;
    std::map<juce::String, int> outputOpens, inputOpens;
    std::vector<FakeOutput*> openOutputs;
    std::vector<FakeInput*> openInputs;

    struct ArmedInjection
    {
        std::thread::id thread;
        int step = 0;
        juce::String inputIdentifier;
        juce::MidiMessage message;
        std::vector<juce::String> stepsSoFar;
    };

    std::optional<ArmedInjection> armed; // guarded by lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FakeMidiPortBackend)
};
} // namespace corvanta::test
