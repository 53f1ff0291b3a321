#pragma once

#include "HeldMidiMessages.h"
#include "MidiPortBackend.h"

#include <functional>
#include <memory>
#include <mutex>

namespace corvanta::midi
{
/** One MIDI input and one MIDI output, each chosen by the framework's device identifier.

    The chosen identifiers are remembered while a device is absent, so it can be reopened when it
    comes back. Sends and queries may come from any thread (network threads, MIDI input threads)
    while the ports are chosen, opened and closed (the device poll, Refresh, a change of the
    connection mode): a lock that every send and query takes guards the ports and identifiers. It
    is held only around a send, a query or a swap, never while a port opens or an input stops.
*/
class MidiDeviceManager : public juce::MidiInputCallback
{
public:
    /** Uses the program's MIDI devices. */
    MidiDeviceManager();

    /** Uses the given backend, which must outlive the manager. */
    explicit MidiDeviceManager (MidiPortBackend& backend);

    /** Stops the input first, so no callback runs while the rest goes away. */
    ~MidiDeviceManager() override;

    /** Called on the input's thread for every incoming message; set it before opening an input. */
    std::function<void (const juce::MidiMessage&)> onMessage;

    /** Called on the thread that changes the devices just before the open output is closed or
        replaced, while it still sends: whoever sent through it can end what it started there.
        Not called when reopenOutput() opens the same device again, nor when the manager goes
        away. Set it before opening an output. */
    std::function<void()> onOutputClosing;

    /** Called on the thread that changes the devices once the open input has stopped, before
        another one starts: nothing that input delivered is still on its way. Not called when the
        manager goes away. Set it before opening an input. */
    std::function<void()> onInputStopped;

    /** An output opened ahead of the change that puts it in place, so that whoever must not make
        others wait for a driver can open it before taking a lock of their own. After the change
        it holds the port that was replaced, which closes when this goes away. */
    struct OpenedOutput
    {
        juce::String identifier;
        std::unique_ptr<MidiPortBackend::OutputPort> port;
    };

    static constexpr const char* noOutputText = "Select a MIDI output device before sending a message.";

    /** Sends at once on the open output. */
    bool sendMessage (const juce::MidiMessage& message, juce::String& error);

    /** As sendMessage(), for a note-off or a pedal let go that ends what sounds on the chosen
        device. When that device's output is not open, the release is kept and goes out on it,
        before anything else, as soon as the same device opens again: an instrument must not
        sound on because its cable was loose when the key came up. Choosing another device, or
        none, forgets what is kept. False, with the error, when it did not go out now. */
    bool sendRelease (const juce::MidiMessage& release, juce::String& error);

    /** Opens the output with that identifier in place of the current one; the empty identifier
        closes it. A failed open keeps an open output, and stores the identifier only when none is
        open, so a later reopenDevices() can bring it up. */
    bool setOutputDevice (const juce::String& identifier, juce::String& error);

    /** Opens an output for setOutputDevice (OpenedOutput&); takes no lock of the manager's. No
        port when the identifier is empty or the device does not open. */
    OpenedOutput openOutput (const juce::String& identifier);

    /** As setOutputDevice (identifier), with the output opened before. */
    bool setOutputDevice (OpenedOutput& opened, juce::String& error);

    /** As setOutputDevice(), for the input; the new input is started once it has replaced the old. */
    bool setInputDevice (const juce::String& identifier, juce::String& error);

    /** Brings the chosen devices in line with the machine's device lists: a port whose device is
        no longer listed closes (its identifier kept, and whoever uses it told), a chosen port that
        is closed opens when its device is listed, and an open port of a listed device is left
        alone, so nothing on its way through it is lost. False with the input's error, else the
        output's, when a listed device did not open. */
    bool reopenDevices (juce::String& error);

    /** Closes the open output and opens the same device again, for a port that may have gone dead
        while its device stayed listed (it went away and came back between two looks at the
        lists). The old port closes before the new one opens, since some systems hand a second
        port of a device the handle of the one already open. Its closing is not told: what was
        sent through it reached the same device that the new port reaches, so whoever sent it
        ends it through the new port, and a release sent in between goes out there first. As
        reopenDevices() otherwise: a device that is not listed closes, told; a closed port of a
        listed one opens. False with the error when the device did not open: the output then
        stays closed with its identifier kept. */
    bool reopenOutput (juce::String& error);

    /** As reopenOutput(), for the input. Its stop is told, unlike the output's closing: what its
        device sends until the new port starts is lost, a key's note-off with it. */
    bool reopenInput (juce::String& error);

    /** Stops and closes the input but keeps its identifier; no callback runs once this returns. */
    void stopAndCloseInput();

    /** True when a chosen device is closed but listed again. */
    bool shouldReconnect() const;

    bool isOutputAvailable() const;
    bool isInputAvailable() const;

    bool hasOutput() const;
    bool hasInput() const;

    juce::String getOutputIdentifier() const;
    juce::String getInputIdentifier() const;

    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() const;
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() const;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

private:
    static bool isListed (const juce::Array<juce::MidiDeviceInfo>& devices, const juce::String& identifier);

    // These expect changeLock to be held.
    bool followInputDevice (bool reopenOpenPort, juce::String& error);
    bool followOutputDevice (bool reopenOpenPort, juce::String& error);
    bool changeOutput (OpenedOutput& opened, juce::String& error);
    bool changeInput (const juce::String& identifier, juce::String& error);
    void closeOutputKeepingIdentifier (bool notify);
    void closeInputKeepingIdentifier (bool notify);
    void notifyOutputClosing();
    void notifyInputStopped();

    MidiPortBackend& backend;

    // Held around every read or change of the five members below; never while opening a port or
    // stopping an input, because an input's thread may be waiting for it inside sendMessage().
    // A plain mutex: many threads send at once, and an uncontended one stays out of the kernel.
    mutable std::mutex portLock;
    std::unique_ptr<MidiPortBackend::InputPort> input;
    std::unique_ptr<MidiPortBackend::OutputPort> output;
    juce::String inputIdentifier;
    juce::String outputIdentifier;
    HeldMidiMessages releasesForReturningOutput; // what sendRelease() kept for outputIdentifier

    // Keeps two device changes from interleaving. Sends, queries and input callbacks never take
    // it, so a change may hold it while an input stops.
    std::mutex changeLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceManager)
};
} // namespace corvanta::midi
