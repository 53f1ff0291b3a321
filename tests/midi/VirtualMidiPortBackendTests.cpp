/*
 * Checks VirtualMidiPortBackend, which presents MIDI devices as files in a "fake-midi" folder
 * under HOME. An "<id>.present" file lists a device, sent messages are appended as hex lines to
 * "<id>.out.log", and input is read as hex lines from a named pipe "<id>.in". The fixture gives
 * each test a new temporary HOME and restores the old one afterwards. The tests drive a
 * MidiDeviceManager over the backend and use a separate shell process to read the log and write
 * the pipe. The hex-line parser and formatter are checked on their own.
 */
#include "midi/MidiDeviceManager.h"
#include "midi/VirtualMidiPortBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

using corvanta::midi::MidiDeviceManager;
using corvanta::midi::VirtualMidiPortBackend;

namespace
{
// Looked up from the user home directory each time, which the fixture has pointed at this test's
// own folder.
juce::File getFakeMidiFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("fake-midi");
}

void makePresent (const juce::String& identifier)
{
    getFakeMidiFolder().createDirectory();
    // The file is left empty; only its name matters, and the part before ".present" becomes the
    // device identifier.
    ASSERT_TRUE (getFakeMidiFolder().getChildFile (identifier + ".present").replaceWithText ({}));
}

/** Runs a shell command in another process, as an end-to-end test drives the ports. */
juce::String runOutsideProcess (const juce::String& script)
{
    juce::ChildProcess process;

    // A start failure comes back as output text, so a comparison of the output fails and shows
    // why.
    if (! process.start (juce::StringArray { "/bin/sh", "-c", script }))
        return "(could not start)";

    auto output = process.readAllProcessOutput();
    // Waits at most ten seconds for the process to exit after its output has been read.
    process.waitForProcessToFinish (10000);
    return output;
}

juce::String quoted (const juce::File& file)
{
    // Single quotes keep a path that contains spaces as one shell word.
    return "'" + file.getFullPathName() + "'";
}

// Each test gets a HOME of its own: tests run side by side, and in two executables.
class VirtualMidiPortBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The old HOME is saved so TearDown can put it back.
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // createTempFile gives a fresh unused name, and the next line makes that name into a
        // directory.
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory().wasOk());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
        // Removes the fake-midi folder along with its logs and pipes.
        home.deleteRecursively();
    }

    juce::String previousHome;
    juce::File home;
};
} // namespace

TEST_F (VirtualMidiPortBackendTest, DevicesAreThePresentFilesReadAnewOnEachCall)
{
    VirtualMidiPortBackend backend;
    EXPECT_TRUE (backend.getAvailableInputs().isEmpty());

    makePresent ("arranger");
    makePresent ("surface");
    // Files without the ".present" ending are not listed as devices.
    getFakeMidiFolder().getChildFile ("notes.txt").replaceWithText ("not a device");

    for (const auto& devices : { backend.getAvailableInputs(), backend.getAvailableOutputs() })
    {
        ASSERT_EQ (devices.size(), 2);
        EXPECT_EQ (devices[0].identifier, "arranger");
        EXPECT_EQ (devices[0].name, "arranger");
        EXPECT_EQ (devices[1].identifier, "surface");
    }

    // The same backend object reports one device after the file is removed, because it reads the
    // folder on every call.
    getFakeMidiFolder().getChildFile ("surface.present").deleteFile();
    EXPECT_EQ (backend.getAvailableOutputs().size(), 1);

    MidiDeviceManager manager (backend);
    juce::String error;
    EXPECT_FALSE (manager.setOutputDevice ("surface", error));
    EXPECT_EQ (error, "Could not open the selected MIDI output device.");
    // An identifier that contains a path is refused, even though it would lead to an existing
    // device's files.
    EXPECT_FALSE (manager.setInputDevice ("../fake-midi/arranger", error));
    EXPECT_EQ (error, "Could not open the selected MIDI input device.");
}

// The test plays host: it opens an output and an input through the virtual ports, while another
// process reads what was sent and writes what the arranger would send.
TEST_F (VirtualMidiPortBackendTest, AnotherProcessReadsTheLogAndInjectsThroughThePipe)
{
    makePresent ("arranger");
    VirtualMidiPortBackend backend;
    MidiDeviceManager manager (backend);

    std::mutex lock;
    std::vector<juce::String> received;
    std::thread::id deliveringThread;

    // The callback runs on another thread, as the check at the end shows, so `received` is guarded
    // by `lock`.
    manager.onMessage = [&] (const juce::MidiMessage& message)
    {
        const std::lock_guard<std::mutex> guard (lock);
        received.push_back (VirtualMidiPortBackend::toHexLine (message));
        deliveringThread = std::this_thread::get_id();
    };

    juce::String error;
    ASSERT_TRUE (manager.setOutputDevice ("arranger", error)) << error;
    ASSERT_TRUE (manager.setInputDevice ("arranger", error)) << error;

    const auto pipe = getFakeMidiFolder().getChildFile ("arranger.in");
    // Confirms that opening the input left a named pipe in place, as seen by another process.
    EXPECT_EQ (runOutsideProcess ("test -p " + quoted (pipe) + " && echo fifo"), "fifo\n");

    // Each line is in the file as soon as the send returns, while the port is still open.
    ASSERT_TRUE (manager.sendMessage (juce::MidiMessage (0xb0, 0x32, 0x01), error));
    ASSERT_TRUE (manager.sendMessage (juce::MidiMessage (0x9f, 0x7f, 0x00), error));
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    ASSERT_TRUE (manager.sendMessage (juce::MidiMessage (sysex, (int) sizeof (sysex)), error));

    // The log is read by another process while the output port is still open.
    EXPECT_EQ (runOutsideProcess ("cat " + quoted (getFakeMidiFolder().getChildFile ("arranger.out.log"))),
               "B0 32 01\n9F 7F 00\nF0 7E 7F 06 01 F7\n");

    // Lines that are not one whole message are skipped.
    runOutsideProcess ("printf '90 24 5A\\nnot midi\\n24 5A\\n90 24\\nb0 07 40\\nF8\\n' > " + quoted (pipe));

    const auto arrived = [&]
    {
        const std::lock_guard<std::mutex> guard (lock);
        return received.size() >= 3;
    };

    // Polls for up to five seconds, every 5 ms, until the three valid lines have arrived.
    for (int waited = 0; waited < 5000 && ! arrived(); waited += 5)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    // The input is closed before the results are read, so no callback can add to them afterwards.
    manager.stopAndCloseInput();

    const std::lock_guard<std::mutex> guard (lock);
    // Only whole messages pass, and lowercase input is written back in uppercase.
    EXPECT_EQ (received, (std::vector<juce::String> { "90 24 5A", "B0 07 40", "F8" }));
    EXPECT_NE (deliveringThread, std::this_thread::get_id());
}

TEST_F (VirtualMidiPortBackendTest, OpeningAnInputNeverWaitsForAWriter)
{
    makePresent ("arranger");
    VirtualMidiPortBackend backend;
    MidiDeviceManager manager (backend);
    juce::String error;

    // Opening a pipe for reading normally waits until a writer comes; here nothing ever writes.
    for (int round = 0; round < 3; ++round)
    {
        // If the open waited for a writer, this loop would hang, because nothing ever opens the
        // pipe for writing.
        ASSERT_TRUE (manager.setInputDevice ("arranger", error)) << error;
        manager.stopAndCloseInput();
    }

    // A plain file in the pipe's place is not taken for the pipe.
    getFakeMidiFolder().getChildFile ("other.in").replaceWithText ("90 24 5A\n");
    makePresent ("other");
    // The input must be a pipe; a regular file with the same name is refused.
    EXPECT_FALSE (manager.setInputDevice ("other", error));
}

TEST (VirtualMidiPortBackend, HexLinesRoundTrip)
{
    struct Case
    {
        const char* line;
        const char* expected; // nullptr: rejected
    };

    // Rejected lines: empty, no status byte, too few or too many data bytes, a data byte of 0x80
    // or above, a SysEx without its F7 end, a lone F7, a three-digit token and a token that is not
    // hex. Case and extra spaces are accepted.
    const Case cases[] = {
        { "90 3C 64", "90 3C 64" },
        { "b0  07 7f ", "B0 07 7F" },
        { "C5 01", "C5 01" },
        { "F8", "F8" },
        { "F0 01 02 F7", "F0 01 02 F7" },
        { "", nullptr },
        { "3C 64", nullptr },
        { "90 3C", nullptr },
        { "90 3C 64 10", nullptr },
        { "90 80 64", nullptr },
        { "F0 01 02", nullptr },
        { "F7", nullptr },
        { "90 3C 164", nullptr },
        { "9G 3C 64", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        juce::MidiMessage message;
        const auto parsed = VirtualMidiPortBackend::parseHexLine (c.line, message);
        EXPECT_EQ (parsed, c.expected != nullptr);

        // The formatted line is compared only for lines that parsed, so a rejected case never
        // reads an unset message.
        if (parsed && c.expected != nullptr)
        {
            EXPECT_EQ (VirtualMidiPortBackend::toHexLine (message), c.expected);
        }
    }
}

#if CORVANTA_FAKE_MIDI
TEST_F (VirtualMidiPortBackendTest, IsTheProgramsBackendInABuildForEndToEndTests)
{
    // In a build with CORVANTA_FAKE_MIDI set, the default backend must be the virtual one.
    EXPECT_NE (dynamic_cast<VirtualMidiPortBackend*> (&corvanta::midi::MidiPortBackend::getDefault()), nullptr);
}
#endif
