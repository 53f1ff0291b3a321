/*
 * Implements a virtual MIDI backend in a folder, where device presence, output and input are all
 * plain files. A device is listed while its presence file exists. An output port writes each
 * message as one hex line to a log file. An input port runs a FIFO reader on its own thread,
 * parses each line with parseHexLine and passes the message to the callback, but only between
 * start and stop.
 */
#include "VirtualMidiPortBackend.h"

#include "platform/FifoLineReader.h"

#include <mutex>

namespace corvanta::midi
{
namespace
{
// A file named <id>.present marks a device, and the identifier is its file name with this suffix
// dropped.
const juce::String presentSuffix (".present");

class VirtualOutputPort final : public MidiPortBackend::OutputPort
{
public:
    explicit VirtualOutputPort (std::unique_ptr<juce::FileOutputStream> logToUse)
        : log (std::move (logToUse))
    {
    }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto line = VirtualMidiPortBackend::toHexLine (message) + "\n";

        // The stream has no buffer, so each line goes to the file in one write and a reader in
        // another process sees it at once.
        const std::lock_guard<std::mutex> guard (writeLock);
        log->write (line.toRawUTF8(), line.getNumBytesAsUTF8());
    }

private:
    // Keeps lines sent from two threads at once from interleaving in the log.
    std::mutex writeLock;
    std::unique_ptr<juce::FileOutputStream> log;
};

class VirtualInputPort final : public MidiPortBackend::InputPort
{
public:
    explicit VirtualInputPort (juce::MidiInputCallback& callbackToUse)
        : callback (callbackToUse)
    {
    }

    ~VirtualInputPort() override
    {
        // Taking deliveryLock in stop waits for a deliver that is already running to finish; any
        // line read after that is dropped. Resetting the reader then stops its thread while the
        // callback and the lock still exist.
        stop();
        reader.reset();
    }

    bool open (const juce::File& pipe)
    {
        juce::String error;
        // The lambda captures this, which is sound only because the port owns the reader and ends
        // it first.
        reader = platform::FifoLineReader::create (pipe, [this] (const juce::String& line) { deliver (line); }, error);
        return reader != nullptr;
    }

    void start() override
    {
        const std::lock_guard<std::mutex> guard (deliveryLock);
        delivering = true;
    }

    void stop() override
    {
        const std::lock_guard<std::mutex> guard (deliveryLock);
        delivering = false;
    }

private:
    // Runs on the reader's thread. Parsing happens before the lock, so only the callback is
    // serialised with start and stop.
    void deliver (const juce::String& line)
    {
        juce::MidiMessage message;

        if (! VirtualMidiPortBackend::parseHexLine (line, message))
            return;

        const std::lock_guard<std::mutex> guard (deliveryLock);

        // A line that arrives before start or after stop is parsed and then discarded.
        if (delivering)
            callback.handleIncomingMidiMessage (nullptr, message);
    }

    juce::MidiInputCallback& callback;
    std::mutex deliveryLock;
    bool delivering = false;
    std::unique_ptr<platform::FifoLineReader> reader;
};
} // namespace

VirtualMidiPortBackend::VirtualMidiPortBackend()
    : VirtualMidiPortBackend (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fake-midi"))
{
}

VirtualMidiPortBackend::VirtualMidiPortBackend (const juce::File& folderToUse)
    : folder (folderToUse)
{
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiPortBackend::getPresentDevices() const
{
    juce::StringArray identifiers;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*" + presentSuffix, juce::File::findFiles))
        identifiers.add (entry.getFile().getFileName().dropLastCharacters (presentSuffix.length()));

    // Sorted so the device order does not depend on the order the directory returns. A file named
    // just ".present" gives an empty identifier, which the next loop skips.
    identifiers.sort (false);

    juce::Array<juce::MidiDeviceInfo> devices;

    for (const auto& identifier : identifiers)
        if (identifier.isNotEmpty())
            devices.add ({ identifier, identifier });

    return devices;
}

bool VirtualMidiPortBackend::isPresent (const juce::String& identifier) const
{
    // A name that would leave the folder is never a device.
    if (identifier.isEmpty() || identifier.containsAnyOf ("/\\") || identifier == "." || identifier == "..")
        return false;

    return folder.getChildFile (identifier + presentSuffix).existsAsFile();
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiPortBackend::getAvailableInputs()
{
    return getPresentDevices();
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiPortBackend::getAvailableOutputs()
{
    return getPresentDevices();
}

std::unique_ptr<MidiPortBackend::OutputPort> VirtualMidiPortBackend::openOutput (const juce::String& identifier)
{
    if (! isPresent (identifier))
        return nullptr;

    // A buffer size of 0 makes every write go straight to the file. An existing log is appended
    // to, not emptied.
    auto log = std::make_unique<juce::FileOutputStream> (folder.getChildFile (identifier + ".out.log"), 0);

    if (! log->openedOk())
        return nullptr;

    return std::make_unique<VirtualOutputPort> (std::move (log));
}

std::unique_ptr<MidiPortBackend::InputPort> VirtualMidiPortBackend::openInput (const juce::String& identifier, juce::MidiInputCallback& callback)
{
    if (! isPresent (identifier))
        return nullptr;

    auto port = std::make_unique<VirtualInputPort> (callback);

    // When the pipe cannot be created or opened, the reader's error text is discarded and no port
    // is returned.
    if (! port->open (folder.getChildFile (identifier + ".in")))
        return nullptr;

    return port;
}

juce::String VirtualMidiPortBackend::toHexLine (const juce::MidiMessage& message)
{
    // Groups of one byte come out separated by single spaces, so the bytes B0 32 01 become "B0 32
    // 01".
    return juce::String::toHexString (message.getRawData(), message.getRawDataSize(), 1).toUpperCase();
}

bool VirtualMidiPortBackend::parseHexLine (const juce::String& line, juce::MidiMessage& message)
{
    juce::StringArray tokens;
    tokens.addTokens (line, " \t", {});
    tokens.removeEmptyStrings();

    juce::MemoryBlock bytes;

    for (const auto& token : tokens)
    {
        // A single digit is accepted, so "B" reads as 0x0B. A token of three or more characters
        // rejects the whole line.
        if (token.length() > 2 || ! token.containsOnly ("0123456789abcdefABCDEF"))
            return false;

        const auto byte = (juce::uint8) token.getHexValue32();
        bytes.append (&byte, 1);
    }

    if (bytes.isEmpty())
        return false;

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = (int) bytes.getSize();

    // A lone end-of-exclusive byte is not a message of its own.
    if (data[0] < 0x80 || data[0] == 0xf7)
        return false;

    // A system exclusive message runs to its end byte, with nothing but data bytes between.
    if (data[0] == 0xf0)
    {
        if (size < 2 || data[size - 1] != 0xf7)
            return false;

        for (int i = 1; i < size - 1; ++i)
            if (data[i] >= 0x80)
                return false;
    }
    else
    {
        // The length must match the status byte exactly: "90 3C" fails because a note-on takes
        // three bytes.
        if (size != juce::MidiMessage::getMessageLengthFromFirstByte (data[0]))
            return false;

        for (int i = 1; i < size; ++i)
            if (data[i] >= 0x80)
                return false;
    }

    // The timestamp is the high-resolution millisecond counter converted to seconds.
    message = juce::MidiMessage (data, size, juce::Time::getMillisecondCounterHiRes() * 0.001);
    return true;
}
} // namespace corvanta::midi
