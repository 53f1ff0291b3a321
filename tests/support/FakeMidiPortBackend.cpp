/*
 * Provides a scripted MIDI port backend for tests. Devices are listed from arrays that a test
 * fills, opens can be made to fail or to block, outputs record what they send as hex, and each
 * input delivers injected messages on a thread of its own. Every open port registers with the
 * backend and unregisters in its destructor, all under the backend's lock. passStep marks each
 * backend event: listing, opening, starting, stopping and closing. With it, a test can arm an
 * injection that fires at the n-th such event on the arming thread.
 */
#include "FakeMidiPortBackend.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>

namespace corvanta::test
{
// Records every message under its identifier until it is marked dead; after that, sends are
// dropped without a trace.
class FakeMidiPortBackend::FakeOutput final : public OutputPort
{
public:
    FakeOutput (FakeMidiPortBackend& ownerToUse, const juce::String& identifierToUse)
        : owner (ownerToUse), identifier (identifierToUse)
    {
    }

    ~FakeOutput() override
    {
        // Unregistered before the step is passed, so an injection fired at this step already sees
        // the output closed.
        owner.outputClosed (this);
        owner.passStep ("output closed " + identifier);
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        if (! dead.load())
            owner.recordSent (identifier, message);
    }

    FakeMidiPortBackend& owner;
    const juce::String identifier;
    std::atomic<bool> dead { false };
};

/** Delivers from a thread of its own; stop() waits for a delivery in progress, as the manager expects. */
class FakeMidiPortBackend::FakeInput final : public InputPort
{
public:
    FakeInput (FakeMidiPortBackend& ownerToUse, const juce::String& identifierToUse, juce::MidiInputCallback& callbackToUse)
        : owner (ownerToUse), identifier (identifierToUse), callback (callbackToUse)
    {
        // The thread starts here but delivers nothing until start().
        deliverer = std::thread ([this] { run(); });
    }

    ~FakeInput() override
    {
        // stop() first clears the queue and waits out any delivery in progress; only then is the
        // thread told to quit and joined.
        stop();
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            quitting = true;
        }
        queueChanged.notify_all();
        deliverer.join();
        owner.inputClosed (this);
        owner.passStep ("input closed " + identifier);
    }

    void start() override
    {
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            started = true;
        }

        owner.passStep ("input started " + identifier);
    }

    void stop() override
    {
        {
            // Messages queued but not yet taken are dropped, and waiting for !delivering means no
            // callback is still running when stop() returns.
            std::unique_lock<std::mutex> guard (queueLock);
            started = false;
            queue.clear();
            queueChanged.notify_all();
            queueChanged.wait (guard, [this] { return ! delivering; });
        }

        owner.passStep ("input stopped " + identifier);
    }

    bool push (const juce::MidiMessage& message)
    {
        {
            const std::lock_guard<std::mutex> guard (queueLock);

            // A stopped input refuses the message, so inject can report false.
            if (! started)
                return false;

            queue.push_back (message);
        }
        queueChanged.notify_all();
        return true;
    }

    bool isStarted() const
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        return started;
    }

    bool isIdle() const
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        return queue.empty() && ! delivering;
    }

    FakeMidiPortBackend& owner;
    const juce::String identifier;

private:
    void run()
    {
        std::unique_lock<std::mutex> guard (queueLock);

        for (;;)
        {
            // Wakes on quitting or on a due message; quitting wins even with messages left.
            queueChanged.wait (guard, [this] { return quitting || (started && ! queue.empty()); });

            if (quitting)
                return;

            const auto message = queue.front();
            queue.pop_front();
            delivering = true;
            // Unlocked around the callback so push, stop and isIdle are not held up by it;
            // delivering tells stop to wait.
            guard.unlock();

            callback.handleIncomingMidiMessage (nullptr, message);

            guard.lock();
            delivering = false;
            // Wakes a stop() that is waiting for this delivery to end.
            queueChanged.notify_all();
        }
    }

    juce::MidiInputCallback& callback;
    mutable std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<juce::MidiMessage> queue;
    bool started = false, delivering = false, quitting = false;
    std::thread deliverer;
};

FakeMidiPortBackend::FakeMidiPortBackend() = default;

FakeMidiPortBackend::~FakeMidiPortBackend()
{
    // Every port must be closed before its backend goes.
    jassert (openOutputs.empty() && openInputs.empty());
}

void FakeMidiPortBackend::addInput (const juce::String& identifier, const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Without a name, the identifier doubles as the name. Duplicates are not checked.
    inputs.add ({ name.isEmpty() ? identifier : name, identifier });
}

void FakeMidiPortBackend::addOutput (const juce::String& identifier, const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    outputs.add ({ name.isEmpty() ? identifier : name, identifier });
}

void FakeMidiPortBackend::addDevice (const juce::String& identifier)
{
    addInput (identifier);
    addOutput (identifier);
}

void FakeMidiPortBackend::removeInput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Ports already open on the device stay open; only later opens fail, because they check the
    // list.
    inputs.removeIf ([&] (const juce::MidiDeviceInfo& device) { return device.identifier == identifier; });
}

void FakeMidiPortBackend::removeOutput (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> guard (lock);
    outputs.removeIf ([&] (const juce::MidiDeviceInfo& device) { return device.identifier == identifier; });
}

void FakeMidiPortBackend::makeOpenOutputsDead (const juce::String& identifier)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Only outputs open now are marked, so a later open gives a live one. The flag is atomic
    // because sendMessageNow reads it without the backend lock.
    for (auto* output : openOutputs)
        if (output->identifier == identifier)
            output->dead = true;
}

void FakeMidiPortBackend::setOpenFails (const juce::String& identifier, bool shouldFail)
{
    const std::lock_guard<std::mutex> guard (lock);

    // The same list is checked by openInput and openOutput, so the failure applies to both
    // directions of that identifier.
    if (shouldFail)
        failingOpens.addIfNotAlreadyThere (identifier);
    else
        failingOpens.removeString (identifier);
}

bool FakeMidiPortBackend::inject (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (lock);
    bool queued = false;

    for (auto* input : openInputs)
        if (input->identifier == inputIdentifier)
            queued = input->push (message) || queued;

    return queued;
}

bool FakeMidiPortBackend::waitUntilDelivered (int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            // All open inputs must be idle in the same check; with no open input this is true at
            // once. The check is repeated every millisecond.
            if (std::all_of (openInputs.begin(), openInputs.end(), [] (FakeInput* input) { return input->isIdle(); }))
                return true;
        }

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

std::vector<FakeMidiPortBackend::SentMessage> FakeMidiPortBackend::getSentMessages() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return sent;
}

std::vector<std::string> FakeMidiPortBackend::getSentHex (const juce::String& outputIdentifier) const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<std::string> lines;

    for (const auto& message : sent)
        if (message.outputIdentifier == outputIdentifier)
            lines.push_back (message.hex);

    return lines;
}

void FakeMidiPortBackend::clearSentMessages()
{
    const std::lock_guard<std::mutex> guard (lock);
    sent.clear();
}

int FakeMidiPortBackend::getOutputOpenCount (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = outputOpens.find (identifier);
    // Counts every successful open and is never lowered on close; 0 for an identifier never
    // opened.
    return found != outputOpens.end() ? found->second : 0;
}

int FakeMidiPortBackend::getInputOpenCount (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = inputOpens.find (identifier);
    return found != inputOpens.end() ? found->second : 0;
}

bool FakeMidiPortBackend::isOutputOpen (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::any_of (openOutputs.begin(), openOutputs.end(), [&] (FakeOutput* output) { return output->identifier == identifier; });
}

bool FakeMidiPortBackend::isInputOpen (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::any_of (openInputs.begin(), openInputs.end(), [&] (FakeInput* input) { return input->identifier == identifier; });
}

bool FakeMidiPortBackend::isInputStarted (const juce::String& identifier) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::any_of (openInputs.begin(), openInputs.end(), [&] (FakeInput* input) { return input->identifier == identifier && input->isStarted(); });
}

juce::Array<juce::MidiDeviceInfo> FakeMidiPortBackend::getAvailableInputs()
{
    juce::Array<juce::MidiDeviceInfo> listed;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Copied under the lock, and the step is passed after the lock is released, because
        // passStep takes the same lock and may inject and wait.
        listed = inputs;
    }

    passStep ("inputs listed");
    return listed;
}

juce::Array<juce::MidiDeviceInfo> FakeMidiPortBackend::getAvailableOutputs()
{
    juce::Array<juce::MidiDeviceInfo> listed;
    {
        const std::lock_guard<std::mutex> guard (lock);
        listed = outputs;
    }

    passStep ("outputs listed");
    return listed;
}

namespace
{
bool isListed (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    return std::any_of (devices.begin(), devices.end(), [&] (const juce::MidiDeviceInfo& device) { return device.identifier == identifier; });
}
} // namespace

void FakeMidiPortBackend::setOutputOpenWaits (const juce::String& identifier, bool shouldWait)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (shouldWait)
            waitingOpens.addIfNotAlreadyThere (identifier);
        else
            waitingOpens.removeString (identifier);
    }

    // Wakes any opener blocked on an identifier so that it checks again.
    openWaitChanged.notify_all();
}

bool FakeMidiPortBackend::waitUntilAnOutputOpenWaits (int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    // Lets a test know that an open is actually blocked before it releases it.
    return openWaitChanged.wait_for (guard, std::chrono::milliseconds (timeoutMilliseconds), [this] { return openersWaiting > 0; });
}

std::unique_ptr<midi::MidiPortBackend::OutputPort> FakeMidiPortBackend::openOutput (const juce::String& identifier)
{
    std::unique_ptr<FakeOutput> output;
    {
        std::unique_lock<std::mutex> guard (lock);

        if (waitingOpens.contains (identifier))
        {
            ++openersWaiting;
            openWaitChanged.notify_all();
            // wait releases the lock while blocked, so the test can clear the wait; openersWaiting
            // is what waitUntilAnOutputOpenWaits watches.
            openWaitChanged.wait (guard, [&] { return ! waitingOpens.contains (identifier); });
            --openersWaiting;
        }

        // Checked after the wait, so a test may remove the device or set a failure while the open
        // is held.
        if (! isListed (outputs, identifier) || failingOpens.contains (identifier))
            return nullptr;

        output = std::make_unique<FakeOutput> (*this, identifier);
        // Registered before the step is passed, so a step injection or the test already sees it
        // open.
        openOutputs.push_back (output.get());
        ++outputOpens[identifier];
    }

    passStep ("output opened " + identifier);
    return output;
}

std::unique_ptr<midi::MidiPortBackend::InputPort> FakeMidiPortBackend::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    std::unique_ptr<FakeInput> input;
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! isListed (inputs, identifier) || failingOpens.contains (identifier))
            return nullptr;

        input = std::make_unique<FakeInput> (*this, identifier, callback);
        openInputs.push_back (input.get());
        ++inputOpens[identifier];
    }

    passStep ("input opened " + identifier);
    return input;
}

void FakeMidiPortBackend::injectAtStep (int step, const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> guard (lock);
    // A new arming replaces the old one. Steps passed on any thread but the calling one are not
    // counted.
    armed = ArmedInjection { std::this_thread::get_id(), step, inputIdentifier, message, {} };
}

std::vector<juce::String> FakeMidiPortBackend::finishStepInjection()
{
    std::optional<ArmedInjection> finished;
    {
        const std::lock_guard<std::mutex> guard (lock);
        finished.swap (armed);
    }

    if (! finished.has_value())
        return {};

    // If the armed step never came, e.g. step 3 with only 2 steps seen, the message is injected
    // now, so it still arrives.
    if ((int) finished->stepsSoFar.size() <= finished->step)
        inject (finished->inputIdentifier, finished->message);

    // The names of the steps seen, so a test can pick an index for its next run.
    return finished->stepsSoFar;
}

void FakeMidiPortBackend::passStep (const juce::String& step)
{
    juce::String dueInput;
    juce::MidiMessage dueMessage;
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (! armed.has_value() || armed->thread != std::this_thread::get_id())
            return;

        // Steps count from 0, so step 0 fires at the first passStep after arming.
        if ((int) armed->stepsSoFar.size() == armed->step)
        {
            dueInput = armed->inputIdentifier;
            dueMessage = armed->message;
        }

        // Steps go on being recorded after the one that fired.
        armed->stepsSoFar.push_back (step);
    }

    // Handled before the thread goes on, so the step is the moment it arrives, not the moment
    // it was queued.
    if (dueInput.isNotEmpty() && inject (dueInput, dueMessage))
        waitUntilDelivered();
}

void FakeMidiPortBackend::recordSent (const juce::String& identifier, const juce::MidiMessage& message)
{
    // Stamped before taking the lock, so waiting for it does not shift the time.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const std::lock_guard<std::mutex> guard (lock);
    sent.push_back ({ identifier, toHex (message), now });
}

void FakeMidiPortBackend::outputClosed (FakeOutput* output)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Removes by pointer; a port not in the list changes nothing.
    openOutputs.erase (std::remove (openOutputs.begin(), openOutputs.end(), output), openOutputs.end());
}

void FakeMidiPortBackend::inputClosed (FakeInput* input)
{
    const std::lock_guard<std::mutex> guard (lock);
    openInputs.erase (std::remove (openInputs.begin(), openInputs.end(), input), openInputs.end());
}

std::string FakeMidiPortBackend::toHex (const juce::MidiMessage& message)
{
    // Uppercase hex pairs separated by spaces, e.g. a note-on 0x90 0x3C 0x7F gives "90 3C 7F".
    return juce::String::toHexString (message.getRawData(), message.getRawDataSize(), 1).toUpperCase().toStdString();
}
} // namespace corvanta::test
