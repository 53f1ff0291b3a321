#include "MidiDeviceManager.h"

namespace corvanta::midi
{
namespace
{
// Shared texts: handing one out only counts a reference, so a MIDI input thread that forwards
// to a closed output does not allocate.
const juce::String noOutputError (MidiDeviceManager::noOutputText);
const juce::String outputOpenFailedText ("Could not open the selected MIDI output device.");
const juce::String inputOpenFailedText ("Could not open the selected MIDI input device.");

using Guard = std::lock_guard<std::mutex>;
} // namespace

MidiDeviceManager::MidiDeviceManager()
    : MidiDeviceManager (MidiPortBackend::getDefault())
{
}

MidiDeviceManager::MidiDeviceManager (MidiPortBackend& backendToUse)
    : backend (backendToUse)
{
}

MidiDeviceManager::~MidiDeviceManager()
{
    const Guard changing (changeLock);

    // Their owner may be half gone by now.
    onOutputClosing = nullptr;
    onInputStopped = nullptr;

    closeInputKeepingIdentifier (false);

    std::unique_ptr<MidiPortBackend::OutputPort> closingOutput;
    {
        const Guard guard (portLock);
        inputIdentifier.clear();
        outputIdentifier.clear();
        closingOutput = std::move (output);
    }

    closingOutput.reset();
    onMessage = nullptr;
}

bool MidiDeviceManager::sendMessage (const juce::MidiMessage& message, juce::String& error)
{
    const Guard guard (portLock);

    if (output == nullptr)
    {
        error = noOutputError;
        return false;
    }

    error.clear();
    output->sendMessageNow (message);
    return true;
}

bool MidiDeviceManager::sendRelease (const juce::MidiMessage& release, juce::String& error)
{
    const Guard guard (portLock);

    if (output == nullptr)
    {
        // Fixed size: a MIDI input thread that forwards a release does not allocate here.
        if (outputIdentifier.isNotEmpty())
            releasesForReturningOutput.keepRelease (release);

        error = noOutputError;
        return false;
    }

    error.clear();
    output->sendMessageNow (release);
    return true;
}

bool MidiDeviceManager::setOutputDevice (const juce::String& identifier, juce::String& error)
{
    auto opened = openOutput (identifier);
    return setOutputDevice (opened, error);
}

MidiDeviceManager::OpenedOutput MidiDeviceManager::openOutput (const juce::String& identifier)
{
    return { identifier, identifier.isNotEmpty() ? backend.openOutput (identifier) : nullptr };
}

bool MidiDeviceManager::setOutputDevice (OpenedOutput& opened, juce::String& error)
{
    const Guard changing (changeLock);
    return changeOutput (opened, error);
}

bool MidiDeviceManager::setInputDevice (const juce::String& identifier, juce::String& error)
{
    const Guard changing (changeLock);
    return changeInput (identifier, error);
}

bool MidiDeviceManager::changeOutput (OpenedOutput& opened, juce::String& error)
{
    error.clear();
    const auto& identifier = opened.identifier;

    if (identifier.isEmpty())
    {
        closeOutputKeepingIdentifier (true);

        const Guard guard (portLock);
        outputIdentifier.clear();
        releasesForReturningOutput.clear();
        return true;
    }

    if (opened.port == nullptr)
    {
        const Guard guard (portLock);

        if (output == nullptr)
        {
            if (identifier != outputIdentifier)
                releasesForReturningOutput.clear();

            outputIdentifier = identifier;
        }

        error = outputOpenFailedText;
        return false;
    }

    // Only device changes replace the output, and they are held off until this one is done.
    if (hasOutput())
        notifyOutputClosing();

    {
        const Guard guard (portLock);
        std::swap (output, opened.port);

        // Under the lock, so no other message reaches the device before what it still owes.
        if (identifier == outputIdentifier)
        {
            if (! releasesForReturningOutput.isEmpty())
                for (const auto& release : releasesForReturningOutput.takeReleases())
                    output->sendMessageNow (release);
        }
        else
        {
            releasesForReturningOutput.clear();
        }

        outputIdentifier = identifier;
    }

    // The replaced port is closed by the caller, outside the lock and whatever lock it holds.
    return true;
}

bool MidiDeviceManager::changeInput (const juce::String& identifier, juce::String& error)
{
    error.clear();

    if (identifier.isEmpty())
    {
        closeInputKeepingIdentifier (true);

        const Guard guard (portLock);
        inputIdentifier.clear();
        return true;
    }

    auto opened = backend.openInput (identifier, *this);

    if (opened == nullptr)
    {
        const Guard guard (portLock);

        if (input == nullptr)
            inputIdentifier = identifier;

        error = inputOpenFailedText;
        return false;
    }

    MidiPortBackend::InputPort* started = opened.get();

    {
        const Guard guard (portLock);
        std::swap (input, opened);
        inputIdentifier = identifier;
    }

    if (opened != nullptr)
    {
        opened->stop();
        opened.reset();
        notifyInputStopped();
    }

    // Only device changes replace the input, and they are held off until this one is done.
    started->start();
    return true;
}

bool MidiDeviceManager::reopenDevices (juce::String& error)
{
    error.clear();
    const Guard changing (changeLock);

    juce::String inputError, outputError;
    const auto inputFollows = followInputDevice (false, inputError);
    const auto outputFollows = followOutputDevice (false, outputError);

    error = inputError.isNotEmpty() ? inputError : outputError;
    return inputFollows && outputFollows;
}

bool MidiDeviceManager::reopenOutput (juce::String& error)
{
    error.clear();
    const Guard changing (changeLock);
    return followOutputDevice (true, error);
}

bool MidiDeviceManager::reopenInput (juce::String& error)
{
    error.clear();
    const Guard changing (changeLock);
    return followInputDevice (true, error);
}

// Following the lists, a working port of a listed device is never closed to be opened again:
// what its device sends while no port listens is lost (a key's note-off, a pedal let go), and no
// driver lets one input be opened twice to bridge the gap. Only a port whose device left the
// list closes, and only a chosen port that is closed (its device was away, or it failed to open)
// opens. A port that looks working may still be dead, though, which no list shows: only the
// user can tell, and asks for it to be opened again (reopenOpenPort).
bool MidiDeviceManager::followInputDevice (bool reopenOpenPort, juce::String& error)
{
    const auto chosen = getInputIdentifier();

    if (chosen.isEmpty())
        return true;

    if (! isInputAvailable())
    {
        closeInputKeepingIdentifier (true);
        return true;
    }

    if (hasInput())
    {
        if (! reopenOpenPort)
            return true;

        closeInputKeepingIdentifier (true);
    }

    return changeInput (chosen, error);
}

bool MidiDeviceManager::followOutputDevice (bool reopenOpenPort, juce::String& error)
{
    const auto chosen = getOutputIdentifier();

    if (chosen.isEmpty())
        return true;

    if (! isOutputAvailable())
    {
        closeOutputKeepingIdentifier (true);
        return true;
    }

    if (hasOutput())
    {
        if (! reopenOpenPort)
            return true;

        closeOutputKeepingIdentifier (false);
    }

    auto opened = openOutput (chosen);
    return changeOutput (opened, error);
}

void MidiDeviceManager::stopAndCloseInput()
{
    const Guard changing (changeLock);
    closeInputKeepingIdentifier (true);
}

void MidiDeviceManager::closeOutputKeepingIdentifier (bool notify)
{
    if (notify && hasOutput())
        notifyOutputClosing();

    std::unique_ptr<MidiPortBackend::OutputPort> closing;
    {
        const Guard guard (portLock);
        closing = std::move (output);
    }
}

void MidiDeviceManager::closeInputKeepingIdentifier (bool notify)
{
    std::unique_ptr<MidiPortBackend::InputPort> closing;
    {
        const Guard guard (portLock);
        closing = std::move (input);
    }

    // Stopping waits for a message that is being delivered, and that delivery may be waiting
    // for portLock inside sendMessage(): so never under the lock.
    if (closing != nullptr)
    {
        closing->stop();

        if (notify)
            notifyInputStopped();
    }
}

void MidiDeviceManager::notifyOutputClosing()
{
    // Not under portLock: the callback sends through this output.
    if (onOutputClosing != nullptr)
        onOutputClosing();
}

void MidiDeviceManager::notifyInputStopped()
{
    if (onInputStopped != nullptr)
        onInputStopped();
}

bool MidiDeviceManager::shouldReconnect() const
{
    juce::String chosenInput, chosenOutput;
    bool inputOpen, outputOpen;
    {
        const Guard guard (portLock);
        chosenInput = inputIdentifier;
        chosenOutput = outputIdentifier;
        inputOpen = input != nullptr;
        outputOpen = output != nullptr;
    }

    if (chosenInput.isNotEmpty() && ! inputOpen && isListed (backend.getAvailableInputs(), chosenInput))
        return true;

    return chosenOutput.isNotEmpty() && ! outputOpen && isListed (backend.getAvailableOutputs(), chosenOutput);
}

bool MidiDeviceManager::isOutputAvailable() const
{
    const auto identifier = getOutputIdentifier();
    return identifier.isNotEmpty() && isListed (backend.getAvailableOutputs(), identifier);
}

bool MidiDeviceManager::isInputAvailable() const
{
    const auto identifier = getInputIdentifier();
    return identifier.isNotEmpty() && isListed (backend.getAvailableInputs(), identifier);
}

bool MidiDeviceManager::isListed (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier)
{
    for (const auto& device : devices)
        if (device.identifier == identifier)
            return true;

    return false;
}

bool MidiDeviceManager::hasOutput() const
{
    const Guard guard (portLock);
    return output != nullptr;
}

bool MidiDeviceManager::hasInput() const
{
    const Guard guard (portLock);
    return input != nullptr;
}

juce::String MidiDeviceManager::getOutputIdentifier() const
{
    const Guard guard (portLock);
    return outputIdentifier;
}

juce::String MidiDeviceManager::getInputIdentifier() const
{
    const Guard guard (portLock);
    return inputIdentifier;
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableOutputs() const
{
    return backend.getAvailableOutputs();
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableInputs() const
{
    return backend.getAvailableInputs();
}

void MidiDeviceManager::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (onMessage != nullptr)
        onMessage (message);
}
} // namespace corvanta::midi
