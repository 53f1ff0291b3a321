/*
 * Checks MidiDeviceManager over a fake port backend: choosing, replacing and clearing each side's
 * device, the exact texts a failed open or send leaves in the error string, and input delivery on
 * a thread other than the caller's. ReopenDevicesTest starts each test with both arranger ports
 * open and simulates unplugging and replugging them. Those tests cover how reopenDevices follows
 * the device lists, when onOutputClosing and onInputStopped are called, that reopening closes a
 * port before opening it again, and that releases refused for lack of an output go out first when
 * the same device returns. The last test runs the real JUCE backend against an identifier that no
 * device has.
 */
#include "midi/MidiDeviceManager.h"
#include "midi/JuceMidiPortBackend.h"
#include "support/FakeMidiPortBackend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using corvanta::midi::MidiDeviceManager;
using corvanta::test::FakeMidiPortBackend;

namespace
{
// The texts are compared exactly, so a change to the manager's wording must be made here too.
const juce::String noOutputText ("Select a MIDI output device before sending a message.");
const juce::String outputFailedText ("Could not open the selected MIDI output device.");
const juce::String inputFailedText ("Could not open the selected MIDI input device.");

// Note-on, channel 1, key 60, velocity 100. The fake backend records it in uppercase hex as "90 3C
// 64".
const juce::MidiMessage noteOn (0x90, 60, 100);

/** The same checks for both sides of a manager. */
struct Side
{
    const char* name;
    // set calls setOutputDevice or setInputDevice, and reports success as the return value and
    // failure through the error string.
    std::function<bool (MidiDeviceManager&, const juce::String&, juce::String&)> set;
    // isOpen asks the manager, while isPortOpen asks the backend whether the port itself is open.
    std::function<bool (const MidiDeviceManager&)> isOpen;
    std::function<juce::String (const MidiDeviceManager&)> getIdentifier;
    // list puts the identifier into that direction's device list only.
    std::function<void (FakeMidiPortBackend&, const juce::String&)> list;
    std::function<bool (const FakeMidiPortBackend&, const juce::String&)> isPortOpen;
    juce::String failureText;
};

const Side sides[] = {
    { "output",
      [] (MidiDeviceManager& m, const juce::String& id, juce::String& e) { return m.setOutputDevice (id, e); },
      [] (const MidiDeviceManager& m) { return m.hasOutput(); },
      [] (const MidiDeviceManager& m) { return m.getOutputIdentifier(); },
      [] (FakeMidiPortBackend& b, const juce::String& id) { b.addOutput (id); },
      [] (const FakeMidiPortBackend& b, const juce::String& id) { return b.isOutputOpen (id); },
      outputFailedText },
    { "input",
      [] (MidiDeviceManager& m, const juce::String& id, juce::String& e) { return m.setInputDevice (id, e); },
      [] (const MidiDeviceManager& m) { return m.hasInput(); },
      [] (const MidiDeviceManager& m) { return m.getInputIdentifier(); },
      [] (FakeMidiPortBackend& b, const juce::String& id) { b.addInput (id); },
      [] (const FakeMidiPortBackend& b, const juce::String& id) { return b.isInputOpen (id); },
      inputFailedText },
};

// The manager is a unique_ptr so tests can replace or destroy it. The backend is declared first,
// so it outlives the manager.
class MidiDeviceManagerTest : public ::testing::Test
{
protected:
    FakeMidiPortBackend backend;
    std::unique_ptr<MidiDeviceManager> manager = std::make_unique<MidiDeviceManager> (backend);
    juce::String error;
};
} // namespace

TEST_F (MidiDeviceManagerTest, SendingWithoutAnOutputFailsAndSendsNothing)
{
    EXPECT_FALSE (manager->sendMessage (noteOn, error));
    EXPECT_EQ (error, noOutputText);
    EXPECT_TRUE (backend.getSentMessages().empty());
}

TEST_F (MidiDeviceManagerTest, SendsTheMessageUnchangedOnTheOpenOutput)
{
    backend.addOutput ("arranger");
    ASSERT_TRUE (manager->setOutputDevice ("arranger", error));

    // Pre-filling the error string shows that a successful send clears it.
    error = "left over";
    EXPECT_TRUE (manager->sendMessage (noteOn, error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (backend.getSentHex ("arranger"), std::vector<std::string> { "90 3C 64" });
}

// With nothing listed, opening fails but the identifier is kept. shouldReconnect turns true only
// once the device is listed, and false again after a successful open.
TEST_F (MidiDeviceManagerTest, FailedOpenWithNothingOpenKeepsTheIdentifierForAReconnect)
{
    for (const auto& side : sides)
    {
        SCOPED_TRACE (side.name);
        // A fresh manager per side, so the side checked first leaves no chosen device behind.
        manager = std::make_unique<MidiDeviceManager> (backend);

        EXPECT_FALSE (side.set (*manager, "later", error));
        EXPECT_EQ (error, side.failureText);
        EXPECT_EQ (side.getIdentifier (*manager), "later");
        EXPECT_FALSE (side.isOpen (*manager));
        EXPECT_FALSE (manager->shouldReconnect());

        side.list (backend, "later");
        EXPECT_TRUE (manager->shouldReconnect());

        EXPECT_TRUE (side.set (*manager, "later", error));
        EXPECT_TRUE (error.isEmpty());
        EXPECT_FALSE (manager->shouldReconnect());
    }
}

TEST_F (MidiDeviceManagerTest, FailedOpenKeepsTheOpenPortAndItsIdentifier)
{
    for (const auto& side : sides)
    {
        SCOPED_TRACE (side.name);
        side.list (backend, "working");
        side.list (backend, "busy");
        // "busy" is listed but refuses to open.
        backend.setOpenFails ("busy", true);
        ASSERT_TRUE (side.set (*manager, "working", error));

        EXPECT_FALSE (side.set (*manager, "busy", error));
        EXPECT_EQ (error, side.failureText);
        EXPECT_EQ (side.getIdentifier (*manager), "working");
        EXPECT_TRUE (side.isPortOpen (backend, "working"));
    }

    // Both sides are still on "working", so the kept output sends.
    EXPECT_TRUE (manager->sendMessage (noteOn, error));
    EXPECT_EQ (backend.getSentHex ("working").size(), 1u);
}

TEST_F (MidiDeviceManagerTest, EmptyIdentifierClosesThePortAndForgetsIt)
{
    for (const auto& side : sides)
    {
        SCOPED_TRACE (side.name);
        side.list (backend, "device");
        ASSERT_TRUE (side.set (*manager, "device", error));

        // Clearing the device is a success and must empty the error string.
        error = "left over";
        EXPECT_TRUE (side.set (*manager, "", error));
        EXPECT_TRUE (error.isEmpty());
        EXPECT_FALSE (side.isOpen (*manager));
        EXPECT_FALSE (side.isPortOpen (backend, "device"));
        EXPECT_TRUE (side.getIdentifier (*manager).isEmpty());
        // Nothing is chosen any more, so there is nothing to reconnect to.
        EXPECT_FALSE (manager->shouldReconnect());
    }
}

TEST_F (MidiDeviceManagerTest, ChoosingAnotherDeviceReplacesAndClosesTheOldPort)
{
    for (const auto& side : sides)
    {
        SCOPED_TRACE (side.name);
        side.list (backend, "first");
        side.list (backend, "second");
        ASSERT_TRUE (side.set (*manager, "first", error));
        // Replacing the device must close the first port, not leave both open.
        ASSERT_TRUE (side.set (*manager, "second", error));

        EXPECT_FALSE (side.isPortOpen (backend, "first"));
        EXPECT_TRUE (side.isPortOpen (backend, "second"));
        EXPECT_EQ (side.getIdentifier (*manager), "second");
    }

    ASSERT_TRUE (manager->sendMessage (noteOn, error));
    EXPECT_TRUE (backend.getSentHex ("first").empty());
    EXPECT_EQ (backend.getSentHex ("second").size(), 1u);
    // Replacing the input must also stop the old input's delivery.
    EXPECT_FALSE (backend.isInputStarted ("first"));
    EXPECT_TRUE (backend.isInputStarted ("second"));
}

TEST_F (MidiDeviceManagerTest, InputMessagesReachOnMessageOnTheInputsOwnThread)
{
    std::mutex lock;
    std::vector<std::string> received;
    std::thread::id deliveringThread;

    // Runs on the input's thread, so received and deliveringThread are written under the lock and
    // read here under it too.
    manager->onMessage = [&] (const juce::MidiMessage& message)
    {
        const std::lock_guard<std::mutex> guard (lock);
        received.push_back (FakeMidiPortBackend::toHex (message));
        deliveringThread = std::this_thread::get_id();
    };

    backend.addInput ("arranger");
    ASSERT_TRUE (manager->setInputDevice ("arranger", error));
    ASSERT_TRUE (backend.inject ("arranger", noteOn));
    ASSERT_TRUE (backend.inject ("arranger", juce::MidiMessage (0xb0, 7, 0)));
    // Waits for the backend's delivery thread before the results are read.
    ASSERT_TRUE (backend.waitUntilDelivered());

    const std::lock_guard<std::mutex> guard (lock);
    EXPECT_EQ (received, (std::vector<std::string> { "90 3C 64", "B0 07 00" }));
    EXPECT_NE (deliveringThread, std::this_thread::get_id());
}

TEST_F (MidiDeviceManagerTest, StopAndCloseInputEndsDeliveryButKeepsTheIdentifier)
{
    std::atomic<int> received { 0 };
    manager->onMessage = [&] (const juce::MidiMessage&) { ++received; };
    backend.addInput ("arranger");
    ASSERT_TRUE (manager->setInputDevice ("arranger", error));

    // Closes and stops the port but keeps the chosen identifier, which is why shouldReconnect
    // reports true.
    manager->stopAndCloseInput();

    EXPECT_FALSE (manager->hasInput());
    EXPECT_FALSE (backend.isInputOpen ("arranger"));
    EXPECT_EQ (manager->getInputIdentifier(), "arranger");
    // inject() returns false when no open input takes the message, so this message is never
    // delivered.
    EXPECT_FALSE (backend.inject ("arranger", noteOn));
    EXPECT_TRUE (manager->shouldReconnect());

    ASSERT_TRUE (manager->reopenDevices (error));
    ASSERT_TRUE (backend.inject ("arranger", noteOn));
    ASSERT_TRUE (backend.waitUntilDelivered());
    // Only the message injected after reopening arrives.
    EXPECT_EQ (received.load(), 1);
}

TEST_F (MidiDeviceManagerTest, AvailabilityMatchesIdentifiersExactly)
{
    backend.addDevice ("Synth A");
    // Identifiers match case and whitespace exactly, so neither "synth a" nor "Synth A " is "Synth
    // A". With neither available, there is nothing to reconnect.
    manager->setInputDevice ("synth a", error);
    manager->setOutputDevice ("Synth A ", error);

    EXPECT_FALSE (manager->isInputAvailable());
    EXPECT_FALSE (manager->isOutputAvailable());
    EXPECT_FALSE (manager->shouldReconnect());

    // addDevice lists the identifier on both sides, but only the input's chosen identifier matches
    // it.
    backend.addDevice ("synth a");
    EXPECT_TRUE (manager->isInputAvailable());
    EXPECT_FALSE (manager->isOutputAvailable());
}

TEST_F (MidiDeviceManagerTest, DeviceListsAreReadAnewOnEachCall)
{
    EXPECT_TRUE (manager->getAvailableInputs().isEmpty());

    // The second argument is the shown name, kept apart from the identifier.
    backend.addInput ("pads", "Pad Controller");
    backend.addOutput ("synth");

    ASSERT_EQ (manager->getAvailableInputs().size(), 1);
    EXPECT_EQ (manager->getAvailableInputs()[0].name, "Pad Controller");
    EXPECT_EQ (manager->getAvailableInputs()[0].identifier, "pads");
    ASSERT_EQ (manager->getAvailableOutputs().size(), 1);

    backend.removeOutput ("synth");
    EXPECT_TRUE (manager->getAvailableOutputs().isEmpty());
}

//==============================================================================
class ReopenDevicesTest : public MidiDeviceManagerTest
{
protected:
    // Both ports open, each with an open count of 1, for every test in this fixture.
    void SetUp() override
    {
        backend.addDevice ("arranger-in");
        backend.addDevice ("arranger-out");
        ASSERT_TRUE (manager->setInputDevice ("arranger-in", error));
        ASSERT_TRUE (manager->setOutputDevice ("arranger-out", error));
    }

    /** The devices leave the list, which closes their ports, and come back, refusing to open or not. */
    void unplugAndReplug (bool input, bool output, bool refuseToOpen)
    {
        if (input)
            backend.removeInput ("arranger-in");

        if (output)
            backend.removeOutput ("arranger-out");

        // Closing the ports of unlisted devices is no failure: reopenDevices still returns true.
        ASSERT_TRUE (manager->reopenDevices (error));
        // The unplugged sides must now be closed and the others still open.
        ASSERT_EQ (manager->hasInput(), ! input);
        ASSERT_EQ (manager->hasOutput(), ! output);

        if (input)
        {
            backend.addInput ("arranger-in");
            backend.setOpenFails ("arranger-in", refuseToOpen);
        }

        if (output)
        {
            backend.addOutput ("arranger-out");
            backend.setOpenFails ("arranger-out", refuseToOpen);
        }
    }
};

// Whatever else comes and goes, a working port of a listed device stays open: what its device
// sends meanwhile would be lost while it was closed.
TEST_F (ReopenDevicesTest, LeavesWorkingPortsOfListedDevicesAloneAndOpensClosedOnesThatAreListed)
{
    // A newly listed device must not make the manager reopen ports that work, so both open counts
    // stay at 1.
    backend.addDevice ("keyboard");
    EXPECT_TRUE (manager->reopenDevices (error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (backend.getInputOpenCount ("arranger-in"), 1);
    EXPECT_EQ (backend.getOutputOpenCount ("arranger-out"), 1);
    EXPECT_TRUE (backend.isInputStarted ("arranger-in"));

    ASSERT_NO_FATAL_FAILURE (unplugAndReplug (true, true, false));
    EXPECT_TRUE (manager->reopenDevices (error));
    // Each port reopened once after the replug, so its open count reaches 2, and the input is
    // started again.
    EXPECT_EQ (backend.getInputOpenCount ("arranger-in"), 2);
    EXPECT_EQ (backend.getOutputOpenCount ("arranger-out"), 2);
    EXPECT_TRUE (backend.isInputStarted ("arranger-in"));
    EXPECT_TRUE (manager->sendMessage (noteOn, error));
}

// The input closes because its device left the list. Its identifier is kept, so it can reconnect
// once the device is listed again.
TEST_F (ReopenDevicesTest, AnUnlistedInputIsClosedAndKeepsItsIdentifier)
{
    backend.removeInput ("arranger-in");

    EXPECT_TRUE (manager->reopenDevices (error));
    EXPECT_FALSE (manager->hasInput());
    EXPECT_FALSE (backend.isInputOpen ("arranger-in"));
    EXPECT_EQ (manager->getInputIdentifier(), "arranger-in");
    EXPECT_TRUE (manager->hasOutput());

    backend.addInput ("arranger-in");
    EXPECT_TRUE (manager->shouldReconnect());
}

TEST_F (ReopenDevicesTest, AnUnlistedOutputIsClosedAndKeepsItsIdentifier)
{
    backend.removeOutput ("arranger-out");

    EXPECT_TRUE (manager->reopenDevices (error));
    EXPECT_FALSE (manager->hasOutput());
    EXPECT_EQ (manager->getOutputIdentifier(), "arranger-out");
    EXPECT_FALSE (manager->sendMessage (noteOn, error));
}

TEST_F (ReopenDevicesTest, AFailingInputLeavesAnOpenOutputExactlyAsItWas)
{
    ASSERT_NO_FATAL_FAILURE (unplugAndReplug (true, false, true));

    // Only the input fails, and the false return carries the input's text.
    EXPECT_FALSE (manager->reopenDevices (error));
    EXPECT_EQ (error, inputFailedText);
    EXPECT_EQ (manager->getInputIdentifier(), "arranger-in");
    EXPECT_FALSE (manager->hasInput());

    // An open count still at 1 shows the working output was not reopened.
    EXPECT_EQ (backend.getOutputOpenCount ("arranger-out"), 1);
    EXPECT_TRUE (manager->sendMessage (noteOn, error));
}

TEST_F (ReopenDevicesTest, AFailingInputDoesNotKeepAClosedOutputFromComingBack)
{
    ASSERT_NO_FATAL_FAILURE (unplugAndReplug (true, true, false));
    // Set after the replug, so only the input refuses while the output reopens.
    backend.setOpenFails ("arranger-in", true);

    EXPECT_FALSE (manager->reopenDevices (error));
    EXPECT_EQ (error, inputFailedText);
    EXPECT_TRUE (manager->hasOutput());
    EXPECT_TRUE (manager->sendMessage (noteOn, error));
    EXPECT_EQ (backend.getSentHex ("arranger-out").size(), 1u);
}

TEST_F (ReopenDevicesTest, AFailingOutputGivesItsText)
{
    ASSERT_NO_FATAL_FAILURE (unplugAndReplug (false, true, true));

    EXPECT_FALSE (manager->reopenDevices (error));
    EXPECT_EQ (error, outputFailedText);
    EXPECT_TRUE (manager->hasInput());
    EXPECT_FALSE (manager->hasOutput());
    EXPECT_EQ (manager->getOutputIdentifier(), "arranger-out");
}

// Clearing both devices leaves reopenDevices nothing to do. The open count of 1 is the one left
// from SetUp.
TEST_F (ReopenDevicesTest, SidesWithNoChosenDeviceStayUntouched)
{
    ASSERT_TRUE (manager->setInputDevice ("", error));
    ASSERT_TRUE (manager->setOutputDevice ("", error));

    EXPECT_TRUE (manager->reopenDevices (error));
    EXPECT_FALSE (manager->hasInput());
    EXPECT_FALSE (manager->hasOutput());
    EXPECT_EQ (backend.getInputOpenCount ("arranger-in"), 1);
}

// What was sent through an output can still be ended through it as it closes, and what an input
// delivered has all arrived when its stop is told, before another input starts. Following the
// device lists closes only the ports of devices that left them.
TEST_F (ReopenDevicesTest, AClosingOutputIsToldWhileItStillSendsAndAStoppedInputOnceNoneRuns)
{
    // Note-off for key 60 on channel 1, which onOutputClosing tries to send through the closing
    // output.
    const juce::MidiMessage release (0x80, 60, 0);

    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> told;
    };

    // A failed switch keeps the old output, so nobody is told. reopenOutput on the same device
    // tells nobody, although reopenInput reports a stop. Following the lists while both devices
    // stay listed tells nobody, even when they would not open again. Destroying the manager calls
    // neither callback.
    const Case cases[] = {
        { "another output", [this] { manager->setOutputDevice ("other-out", error); }, { "output closing" } },
        { "no output", [this] { manager->setOutputDevice ({}, error); }, { "output closing" } },
        { "an output that fails to open", [this]
          {
              backend.setOpenFails ("other-out", true);
              manager->setOutputDevice ("other-out", error);
          }, {} },
        { "another input", [this] { manager->setInputDevice ("other-in", error); }, { "input stopped" } },
        { "no input", [this] { manager->setInputDevice ({}, error); }, { "input stopped" } },
        { "the input stopped and closed", [this] { manager->stopAndCloseInput(); }, { "input stopped" } },
        { "the lists followed while both devices stay", [this] { manager->reopenDevices (error); }, {} },
        { "the output opened again on its device", [this] { manager->reopenOutput (error); }, {} },
        { "the output's device refusing to open again", [this]
          {
              backend.setOpenFails ("arranger-out", true);
              manager->reopenOutput (error);
          }, {} },
        { "the input opened again on its device", [this] { manager->reopenInput (error); }, { "input stopped" } },
        { "the lists followed while both devices would no longer open", [this]
          {
              backend.setOpenFails ("arranger-in", true);
              backend.setOpenFails ("arranger-out", true);
              manager->reopenDevices (error);
          }, {} },
        { "the input's device gone", [this]
          {
              backend.removeInput ("arranger-in");
              manager->reopenDevices (error);
          }, { "input stopped" } },
        { "the output's device gone", [this]
          {
              backend.removeOutput ("arranger-out");
              manager->reopenDevices (error);
          }, { "output closing" } },
        { "both gone", [this]
          {
              backend.removeInput ("arranger-in");
              backend.removeOutput ("arranger-out");
              manager->reopenDevices (error);
          }, { "input stopped", "output closing" } },
        { "the manager going away", [this] { manager = nullptr; }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new manager for each case. The open failures are reset because earlier cases leave
        // some devices refusing to open.
        manager = std::make_unique<MidiDeviceManager> (backend);
        backend.addDevice ("arranger-in");
        backend.addDevice ("arranger-out");
        backend.addDevice ("other-in");
        backend.addDevice ("other-out");
        for (auto* identifier : { "other-out", "arranger-in", "arranger-out" })
            backend.setOpenFails (identifier, false);

        ASSERT_TRUE (manager->setInputDevice ("arranger-in", error));
        ASSERT_TRUE (manager->setOutputDevice ("arranger-out", error));
        // Cleared so that only the releases sent from the callbacks are counted.
        backend.clearSentMessages();

        std::vector<std::string> told;
        manager->onOutputClosing = [&]
        {
            juce::String sendError;
            // The release goes through only if the closing output still sends, which the expected
            // text "output closing" requires.
            told.push_back (manager->sendMessage (release, sendError) ? "output closing" : "output closing, but it no longer sends");
        };
        manager->onInputStopped = [&]
        {
            // Checks that no input is started when the stop is reported, so delivery has ended
            // before any new input starts.
            const auto anyStarted = backend.isInputStarted ("arranger-in") || backend.isInputStarted ("other-in");
            told.push_back (anyStarted ? "input stopped, but one runs" : "input stopped");
        };

        c.change();

        EXPECT_EQ (told, c.told);
        const auto closings = (size_t) std::count (told.begin(), told.end(), "output closing");
        // Each "output closing" must have put exactly one release on the old port. The new port
        // receives none, shown by other-out staying empty.
        EXPECT_EQ (backend.getSentHex ("arranger-out"), std::vector<std::string> (closings, "80 3C 00"));
        EXPECT_TRUE (backend.getSentHex ("other-out").empty());
    }
}

// A device that went away and came back between two looks at the list can leave its port dead,
// which no list shows: opening it again mends it. The old port closes first, since some systems
// hand a second port of a device that is open the first one's handle, dead or not.
TEST_F (ReopenDevicesTest, OpeningAPortAgainClosesItFirstSoADeadOneWorksAgain)
{
    // A dead port still accepts sends that reach nothing, and since the device stays listed
    // reopenDevices leaves the port as it is.
    backend.makeOpenOutputsDead ("arranger-out");
    ASSERT_TRUE (manager->sendMessage (noteOn, error));
    ASSERT_TRUE (manager->reopenDevices (error));
    ASSERT_TRUE (manager->sendMessage (noteOn, error));
    ASSERT_TRUE (backend.getSentHex ("arranger-out").empty()) << "the poll cannot tell";

    // Set only to record the backend's steps. The comment says step 100 is never reached.
    backend.injectAtStep (100, "arranger-in", noteOn); // never reached: only the steps are wanted
    EXPECT_TRUE (manager->reopenOutput (error));
    EXPECT_TRUE (manager->reopenInput (error));
    const auto steps = backend.finishStepInjection();

    // True only when both steps occur and the first comes earlier. A missing first step gives
    // end(), which is never before the found second step.
    const auto isBefore = [&steps] (const char* first, const char* second)
    {
        const auto found = [&steps] (const char* step) { return std::find (steps.begin(), steps.end(), juce::String (step)); };
        return found (first) < found (second) && found (second) != steps.end();
    };

    EXPECT_TRUE (isBefore ("output closed arranger-out", "output opened arranger-out"));
    EXPECT_TRUE (isBefore ("input closed arranger-in", "input opened arranger-in"));
    EXPECT_TRUE (backend.isInputStarted ("arranger-in"));

    EXPECT_TRUE (manager->sendMessage (noteOn, error));
    EXPECT_EQ (backend.getSentHex ("arranger-out"), std::vector<std::string> { "90 3C 64" });
}

// The user is told, and the poll tries again quietly, as for any chosen port that is closed.
TEST_F (ReopenDevicesTest, APortWhoseDeviceDoesNotOpenAgainStaysClosedWithItsIdentifier)
{
    // Both devices stay listed but will no longer open.
    backend.setOpenFails ("arranger-in", true);
    backend.setOpenFails ("arranger-out", true);

    EXPECT_FALSE (manager->reopenOutput (error));
    EXPECT_EQ (error, outputFailedText);
    EXPECT_FALSE (manager->reopenInput (error));
    EXPECT_EQ (error, inputFailedText);

    EXPECT_FALSE (manager->hasOutput() || manager->hasInput());
    EXPECT_EQ (manager->getOutputIdentifier(), "arranger-out");
    EXPECT_EQ (manager->getInputIdentifier(), "arranger-in");
    // The identifiers are kept and the ports are closed, so the poll's shouldReconnect asks again.
    EXPECT_TRUE (manager->shouldReconnect());
}

// A key let go while the cable was loose must still end its note: the release waits for the
// same device, and goes out there before anything else.
TEST_F (ReopenDevicesTest, AReleaseThatFindsNoOutputGoesOutFirstWhenTheSameDeviceOpensAgain)
{
    struct Case
    {
        const char* name;
        std::function<void()> bringBack;
        std::vector<std::string> sentToArranger, sentToOther;
    };

    // The two releases kept while there was no output, note 60 off and controller 64 at 0, must go
    // out before the new note-on for key 62.
    const std::vector<std::string> releasesThenNewNote { "80 3C 00", "B0 40 00", "90 3E 64" };

    // Choosing another device drops the kept releases. Choosing None and then the same device
    // drops them too, so only the new note is sent.
    const Case cases[] = {
        { "the poll reopens it", [this] { backend.addOutput ("arranger-out"); manager->reopenDevices (error); }, releasesThenNewNote, {} },
        { "it is chosen again", [this] { backend.addOutput ("arranger-out"); manager->setOutputDevice ("arranger-out", error); }, releasesThenNewNote, {} },
        { "another device is chosen", [this] { manager->setOutputDevice ("other-out", error); }, {}, { "90 3E 64" } },
        { "None, then the same device", [this]
          {
              manager->setOutputDevice ({}, error);
              backend.addOutput ("arranger-out");
              manager->setOutputDevice ("arranger-out", error);
          }, { "90 3E 64" }, {} },
    };

    backend.addOutput ("other-out");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Lists arranger-out whatever the previous case left, opens it, then unlists it and
        // follows the lists. The output ends up closed with its identifier kept.
        backend.removeOutput ("arranger-out");
        backend.addOutput ("arranger-out");
        ASSERT_TRUE (manager->setOutputDevice ("arranger-out", error));
        backend.removeOutput ("arranger-out");
        ASSERT_TRUE (manager->reopenDevices (error));
        backend.clearSentMessages();

        // sendRelease fails with the no-output text but keeps the message for later.
        EXPECT_FALSE (manager->sendRelease (juce::MidiMessage::noteOff (1, 60), error));
        EXPECT_EQ (error, noOutputText);
        EXPECT_FALSE (manager->sendRelease (juce::MidiMessage::controllerEvent (1, 64, 0), error));
        // A plain sendMessage is dropped, so this note-off never appears.
        EXPECT_FALSE (manager->sendMessage (juce::MidiMessage::noteOff (1, 61), error)) << "an ordinary send is not kept";

        c.bringBack();
        ASSERT_TRUE (manager->hasOutput());
        // The new note is sent only after the device is back, so it tests the order behind the
        // kept releases.
        manager->sendMessage (juce::MidiMessage (0x90, 62, 100), error);

        EXPECT_EQ (backend.getSentHex ("arranger-out"), c.sentToArranger);
        EXPECT_EQ (backend.getSentHex ("other-out"), c.sentToOther);
    }
}

//==============================================================================
TEST (JuceMidiPortBackend, UnknownDevicesFailToOpenWithTheUsersTexts)
{
    // Runs the real JUCE backend in place of the fake.
    corvanta::midi::JuceMidiPortBackend backend;
    MidiDeviceManager manager (backend);
    juce::String error;

    // No device has this identifier, so both opens fail with the users' texts and nothing is left
    // to reconnect to.
    EXPECT_FALSE (manager.setOutputDevice ("no-such-device-7f3a", error));
    EXPECT_EQ (error, outputFailedText);
    EXPECT_FALSE (manager.setInputDevice ("no-such-device-7f3a", error));
    EXPECT_EQ (error, inputFailedText);
    EXPECT_FALSE (manager.hasInput());
    EXPECT_FALSE (manager.hasOutput());
    EXPECT_FALSE (manager.shouldReconnect());
    EXPECT_FALSE (manager.sendMessage (noteOn, error));
    EXPECT_EQ (error, noOutputText);
}
