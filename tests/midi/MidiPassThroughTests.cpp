/*
 * Tests MidiPassThrough, which joins an arranger-side and a surface-side MidiDeviceManager over
 * one FakeMidiPortBackend, and dispatchFeedbackEvent, which turns note messages into feedback
 * events. Messages enter either through direct forwardToSurface and forwardToCompanion calls or,
 * when inputs are open, through injected backend input that arrives on the inputs' threads. What
 * each side was sent is read back from the backend as hex strings. The checks cover forwarding
 * only while enabled and the route stopping on a disable, releaseHeldMessages, or a missing or
 * reopened port. There the pass-through must end keys and pedals the surface holds at the arranger
 * exactly once.
 */
#include "midi/MidiFeedbackEvent.h"
#include "midi/MidiPassThrough.h"
#include "support/FakeMidiPortBackend.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

using namespace corvanta::midi;
using corvanta::test::FakeMidiPortBackend;

namespace
{
// Shared by the forwarding table and the feedback cases, so one system exclusive message is
// checked on both paths.
const juce::uint8 sysexBytes[] = { 0xf0, 0x43, 0x10, 0x4c, 0x00, 0xf7 };

// Pairs a readable name, used in SCOPED_TRACE output, with the message under test.
struct Kind
{
    const char* name;
    juce::MidiMessage message;
};

// Covers channel messages on several channels plus system exclusive, system common and realtime
// messages. The velocity 0 note on is included so the test shows it is forwarded byte for byte
// rather than rewritten.
const Kind everyKind[] = {
    { "note on", juce::MidiMessage (0x90, 60, 100) },
    { "note on, velocity 0", juce::MidiMessage (0x93, 60, 0) },
    { "note off", juce::MidiMessage (0x80, 60, 64) },
    { "poly pressure", juce::MidiMessage (0xa0, 60, 10) },
    { "control change", juce::MidiMessage (0xb5, 7, 99) },
    { "program change", juce::MidiMessage (0xc0, 5) },
    { "channel pressure", juce::MidiMessage (0xd0, 40) },
    { "pitch bend", juce::MidiMessage (0xef, 0x00, 0x40) },
    { "system exclusive", juce::MidiMessage (sysexBytes, (int) sizeof (sysexBytes)) },
    { "song position", juce::MidiMessage (0xf2, 0x10, 0x20) },
    { "timing clock", juce::MidiMessage (0xf8) },
    { "start", juce::MidiMessage (0xfa) },
};

// Only outputs are chosen here and no input is opened, so messages reach the pass-through solely
// through direct forward calls.
class MidiPassThroughTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        backend.addDevice ("arranger");
        backend.addDevice ("surface");
        juce::String error;
        // ASSERT in SetUp stops the test before its body if either device cannot be selected.
        ASSERT_TRUE (companion.setOutputDevice ("arranger", error));
        ASSERT_TRUE (surface.setOutputDevice ("surface", error));
    }

    // Members are built in declaration order, so the backend exists before the managers are built
    // from it, and both managers exist before the pass-through.
    FakeMidiPortBackend backend;
    MidiDeviceManager companion { backend };
    MidiDeviceManager surface { backend };
    MidiPassThrough passThrough { companion, surface };
};
} // namespace

// The false, true, false sequence checks that switching on and then off again stops forwarding,
// not only that the route starts closed.
TEST_F (MidiPassThroughTest, ForwardsEveryKindUnchangedInBothDirectionsOnlyWhileEnabled)
{
    for (const bool enabled : { false, true, false })
    {
        passThrough.setEnabled (enabled);

        for (const auto& kind : everyKind)
        {
            SCOPED_TRACE (std::string (kind.name) + (enabled ? ", enabled" : ", disabled"));
            // Cleared for every kind, so each expectation sees only that kind's messages.
            backend.clearSentMessages();

            passThrough.forwardToSurface (kind.message);
            passThrough.forwardToCompanion (kind.message);

            // Equal to the hex of the input itself, showing the message arrives unchanged. When
            // disabled, neither side may receive anything.
            const auto expected = enabled ? std::vector<std::string> { FakeMidiPortBackend::toHex (kind.message) }
                                          : std::vector<std::string> {};
            EXPECT_EQ (backend.getSentHex ("surface"), expected);
            EXPECT_EQ (backend.getSentHex ("arranger"), expected);
        }
    }
}

TEST_F (MidiPassThroughTest, AMissingOutputDropsTheMessageQuietly)
{
    juce::String error;
    // An empty device name deselects the surface output and still reports success.
    ASSERT_TRUE (surface.setOutputDevice ({}, error));
    passThrough.setEnabled (true);

    passThrough.forwardToSurface (everyKind[0].message);
    passThrough.forwardToCompanion (everyKind[0].message);

    // One message in total, and it is at the arranger: the surface-bound copy vanished without
    // affecting the other direction.
    EXPECT_EQ (backend.getSentMessages().size(), 1u);
    EXPECT_EQ (backend.getSentHex ("arranger").size(), 1u);
}

// What the surface started at the arranger and has not ended is ended there, once, when the
// route stops; the arranger's messages to the surface start nothing that needs ending.
TEST_F (MidiPassThroughTest, SwitchingOffEndsWhatTheSurfaceHoldsAtTheArranger)
{
    // fromSurface is what the surface sends while the route is on. releases is what the disable
    // must add at the arranger, in order.
    struct Case
    {
        const char* name;
        std::vector<juce::MidiMessage> fromSurface;
        std::vector<std::string> releases;
    };

    // Releases are note offs with velocity 0 on the note's own channel and key, for example 0x9f
    // 0x27 gives "8F 27 00", and controllers 64, 66 and 67 reset to 0. Repeated strikes end once,
    // one note off clears a key struck twice, and an unmatched note off, volume, program or pitch
    // bend leaves nothing to end.
    const Case cases[] = {
        { "nothing", {}, {} },
        { "a key held", { juce::MidiMessage (0x90, 0x27, 0x7f) }, { "80 27 00" } },
        { "a key pressed and let go", { juce::MidiMessage (0x90, 0x27, 0x7f), juce::MidiMessage (0x80, 0x27, 0x40) }, {} },
        { "let go as a note-on with velocity 0", { juce::MidiMessage (0x93, 0x27, 0x7f), juce::MidiMessage (0x93, 0x27, 0x00) }, {} },
        { "the same key struck twice ends once", { juce::MidiMessage (0x90, 0x27, 0x7f), juce::MidiMessage (0x90, 0x27, 0x50) }, { "80 27 00" } },
        { "struck twice, let go once", { juce::MidiMessage (0x90, 0x27, 0x7f), juce::MidiMessage (0x90, 0x27, 0x50), juce::MidiMessage (0x80, 0x27, 0x00) }, {} },
        { "the same key on two channels", { juce::MidiMessage (0x90, 0x27, 0x7f), juce::MidiMessage (0x9f, 0x27, 0x7f) }, { "80 27 00", "8F 27 00" } },
        { "a let-go with no key before it", { juce::MidiMessage (0x80, 0x27, 0x40) }, {} },
        { "the sustain pedal held", { juce::MidiMessage (0xb0, 64, 127) }, { "B0 40 00" } },
        { "the sustain pedal let go", { juce::MidiMessage (0xb0, 64, 127), juce::MidiMessage (0xb0, 64, 0) }, {} },
        { "sostenuto and soft held", { juce::MidiMessage (0xb4, 66, 127), juce::MidiMessage (0xb4, 67, 127) }, { "B4 42 00", "B4 43 00" } },
        { "a key and the pedal", { juce::MidiMessage (0x90, 0x27, 0x7f), juce::MidiMessage (0xb0, 64, 127) }, { "80 27 00", "B0 40 00" } },
        { "faders, program and pitch bend", { juce::MidiMessage (0xb0, 7, 100), juce::MidiMessage (0xc0, 5), juce::MidiMessage (0xe0, 0, 0x40) }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case re-enables the shared route, so anything held from the previous case must
        // already have been cleared by its disable.
        passThrough.setEnabled (true);
        backend.clearSentMessages();

        std::vector<std::string> expected;

        for (const auto& message : c.fromSurface)
        {
            // Sent while enabled, so the surface's own messages come first in the expected list,
            // before any releases.
            passThrough.forwardToCompanion (message);
            expected.push_back (FakeMidiPortBackend::toHex (message));
        }

        // The arranger's feedback and notes going to the surface are nothing to end.
        passThrough.forwardToSurface (juce::MidiMessage (0x90, 0x28, 0x09));

        passThrough.setEnabled (false);
        expected.insert (expected.end(), c.releases.begin(), c.releases.end());
        EXPECT_EQ (backend.getSentHex ("arranger"), expected);
        // The surface gets only the arranger's note and no release, even though that note was
        // never ended.
        EXPECT_EQ (backend.getSentHex ("surface"), std::vector<std::string> { "90 28 09" });

        // Ended once: switching off again, or a late let-go, adds nothing that sounds.
        passThrough.setEnabled (false);
        // Sent while disabled, so this late note off is neither forwarded nor answered with a
        // second release.
        passThrough.forwardToCompanion (juce::MidiMessage (0x80, 0x27, 0x40));
        EXPECT_EQ (backend.getSentHex ("arranger"), expected);
    }
}

// The two release calls produce one note off, and the route stays enabled. The surface's later
// note off passes with its own velocity 0x40, and the final disable adds nothing because nothing
// is held.
TEST_F (MidiPassThroughTest, ReleasingEndsWhatIsHeldAndKeepsPassing)
{
    passThrough.setEnabled (true);
    passThrough.forwardToCompanion (juce::MidiMessage (0x90, 0x27, 0x7f));
    passThrough.releaseHeldMessages();
    passThrough.releaseHeldMessages();

    // The surface's own let-go still passes: it ends nothing that sounds.
    passThrough.forwardToCompanion (juce::MidiMessage (0x80, 0x27, 0x40));
    passThrough.setEnabled (false);

    EXPECT_EQ (backend.getSentHex ("arranger"), (std::vector<std::string> { "90 27 7F", "80 27 00", "80 27 40" }));
}

// The note on was dropped for want of an output, so restoring the output and disabling must not
// send a note off for it.
TEST_F (MidiPassThroughTest, WhatNeverReachedTheArrangerIsNotEnded)
{
    juce::String error;
    ASSERT_TRUE (companion.setOutputDevice ({}, error));
    passThrough.setEnabled (true);
    passThrough.forwardToCompanion (juce::MidiMessage (0x90, 0x27, 0x7f));

    ASSERT_TRUE (companion.setOutputDevice ("arranger", error));
    passThrough.setEnabled (false);

    EXPECT_TRUE (backend.getSentHex ("arranger").empty());
}

// The arranger's port is closed while its device is away; a key and the pedal let go in that
// moment still end at the arranger, once the same port is back.
TEST_F (MidiPassThroughTest, WhatTheSurfaceLetsGoWhileTheArrangersPortIsReopenedEndsWhenItIsBack)
{
    // The releases arrive with value 0, not the surface's 0x40 note off, so they are generated at
    // the disable. The key up and pedal up sent while the port was gone were lost, and the key and
    // pedal still counted as held.
    juce::String error;
    passThrough.setEnabled (true);
    passThrough.forwardToCompanion (juce::MidiMessage (0x90, 0x27, 0x7f));
    passThrough.forwardToCompanion (juce::MidiMessage (0xb0, 64, 127));

    backend.removeOutput ("arranger");
    // Reopening succeeds even while the arranger's output is unlisted.
    ASSERT_TRUE (companion.reopenDevices (error));
    passThrough.forwardToCompanion (juce::MidiMessage (0x80, 0x27, 0x40));
    passThrough.forwardToCompanion (juce::MidiMessage (0xb0, 64, 0));

    backend.addOutput ("arranger");
    ASSERT_TRUE (companion.reopenDevices (error));
    passThrough.setEnabled (false);

    EXPECT_EQ (backend.getSentHex ("arranger"), (std::vector<std::string> { "90 27 7F", "B0 40 7F", "80 27 00", "B0 40 00" }));
}

// Any change of the system's device list makes the poll bring both sides in line with it, and
// the surface goes on playing meanwhile: a key let go at any step of that change (a list read, a
// port stopped, closed, opened or started) still ends its note at the arranger, and nothing the
// surface holds (another key, the pedal) is ended by the program, as long as both sides' chosen
// devices stay listed.
TEST (MidiPassThroughRoute, AKeyLetGoWhileTheDeviceListChangesEndsItsNoteAndNothingHeldIsCut)
{
    struct Case
    {
        const char* name;
        std::function<void (FakeMidiPortBackend&)> changeTheList;
    };

    // No case removes the arranger's output or either surface device, so the route is expected to
    // stay open through each change.
    const Case cases[] = {
        { "a device is plugged in", [] (FakeMidiPortBackend& backend) { backend.addDevice ("drums"); } },
        { "a device is unplugged", [] (FakeMidiPortBackend& backend) { backend.removeInput ("keyboard"); backend.removeOutput ("keyboard"); } },
        { "another program's port appears", [] (FakeMidiPortBackend& backend) { backend.addOutput ("virtual"); } },
        { "the arranger's feedback port goes away", [] (FakeMidiPortBackend& backend) { backend.removeInput ("arranger"); } },
        { "nothing changes", [] (FakeMidiPortBackend&) {} },
    };

    const juce::MidiMessage keyDown (0x90, 0x3c, 0x64), keyUp (0x80, 0x3c, 0x40), otherKeyDown (0x90, 0x40, 0x64), pedalDown (0xb0, 64, 127);

    for (const auto& c : cases)
    {
        // Each step runs on fresh objects. Once step passes the number of steps the change
        // recorded, the key up is injected at the end, and that run is the last.
        for (int step = 0;; ++step)
        {
            FakeMidiPortBackend backend;
            backend.addDevice ("arranger");
            backend.addDevice ("surface");
            backend.addDevice ("keyboard");
            MidiDeviceManager companion (backend), surface (backend);
            MidiPassThrough passThrough (companion, surface);

            // As the main component wires them, and as its poll decides the route after a change.
            surface.onMessage = [&] (const juce::MidiMessage& message) { passThrough.forwardToCompanion (message); };
            companion.onOutputClosing = [&] { passThrough.setEnabled (false); };
            surface.onInputStopped = [&] { passThrough.setEnabled (false); };

            const auto followTheList = [&]
            {
                juce::String error;
                companion.reopenDevices (error);
                surface.reopenDevices (error);
                // The route reopens only when the surface has both an input and an output selected
                // and both are available.
                passThrough.setEnabled (surface.hasInput() && surface.hasOutput() && surface.isInputAvailable() && surface.isOutputAvailable());
            };

            juce::String error;
            ASSERT_TRUE (companion.setInputDevice ("arranger", error) && companion.setOutputDevice ("arranger", error));
            ASSERT_TRUE (surface.setInputDevice ("surface", error) && surface.setOutputDevice ("surface", error));
            passThrough.setEnabled (true);

            // Injected at the surface input, so they arrive on its thread and are forwarded by
            // onMessage.
            for (const auto& held : { keyDown, otherKeyDown, pedalDown })
                ASSERT_TRUE (backend.inject ("surface", held));

            ASSERT_TRUE (backend.waitUntilDelivered());
            ASSERT_EQ (backend.getSentHex ("arranger"), (std::vector<std::string> { "90 3C 64", "90 40 64", "B0 40 7F" }));
            backend.clearSentMessages();

            // The key up is scheduled for the step-th backend step of the list change;
            // finishStepInjection returns the names of the steps that occurred.
            backend.injectAtStep (step, "surface", keyUp);
            c.changeTheList (backend);
            followTheList();
            const auto steps = backend.finishStepInjection();
            ASSERT_FALSE (steps.empty()) << "the poll always reads the lists";
            ASSERT_TRUE (backend.waitUntilDelivered());

            SCOPED_TRACE (juce::String (c.name) + ", the key let go at "
                          + (step < (int) steps.size() ? "\"" + steps[(size_t) step] + "\"" : juce::String ("the end")));
            // Only the surface's own key up, velocity 0x40, may reach the arranger: no generated
            // "80 3C 00", and no release for the other key or the pedal.
            EXPECT_EQ (backend.getSentHex ("arranger"), std::vector<std::string> { "80 3C 40" });

            // The callbacks capture these locals by reference, so both inputs are stopped before
            // the locals go out of scope at the end of the pass.
            surface.stopAndCloseInput();
            companion.stopAndCloseInput();

            if (step >= (int) steps.size())
                break;
        }
    }
}

// Wired the way the main component wires the two inputs: the messages arrive on the inputs'
// own threads, go across, and the arranger's notes become feedback in both modes.
TEST_F (MidiPassThroughTest, InputCallbacksForwardAndReportFeedbackFromTheInputThreads)
{
    // The feedback callback runs on the input thread while the test thread reads the vector, so
    // both sides take this lock.
    std::mutex lock;
    std::vector<MidiFeedbackEvent> feedback;
    const MidiFeedbackCallback onFeedback = [&] (const MidiFeedbackEvent& event)
    {
        const std::lock_guard<std::mutex> guard (lock);
        feedback.push_back (event);
    };

    // Feedback is dispatched regardless of the route, while the forward call honours setEnabled.
    companion.onMessage = [&] (const juce::MidiMessage& message)
    {
        passThrough.forwardToSurface (message);
        dispatchFeedbackEvent (onFeedback, message);
    };
    surface.onMessage = [&] (const juce::MidiMessage& message) { passThrough.forwardToCompanion (message); };

    juce::String error;
    ASSERT_TRUE (companion.setInputDevice ("arranger", error));
    ASSERT_TRUE (surface.setInputDevice ("surface", error));

    // Note on, channel 10, note 36, velocity 90, which the surface sees as "99 24 5A".
    const juce::MidiMessage arrangerNote (0x99, 36, 90);
    const juce::MidiMessage surfaceFader (0xb0, 7, 64);

    for (const bool enabled : { false, true })
    {
        SCOPED_TRACE (enabled ? "enabled" : "disabled");
        passThrough.setEnabled (enabled);
        backend.clearSentMessages();

        ASSERT_TRUE (backend.inject ("arranger", arrangerNote));
        ASSERT_TRUE (backend.inject ("surface", surfaceFader));
        ASSERT_TRUE (backend.waitUntilDelivered());

        EXPECT_EQ (backend.getSentHex ("surface"), enabled ? std::vector<std::string> { "99 24 5A" } : std::vector<std::string> {});
        EXPECT_EQ (backend.getSentHex ("arranger"), enabled ? std::vector<std::string> { "B0 07 40" } : std::vector<std::string> {});
    }

    const std::lock_guard<std::mutex> guard (lock);
    // Two events, one per pass, shows feedback is reported whether or not the route is enabled.
    ASSERT_EQ (feedback.size(), 2u);

    for (const auto& event : feedback)
    {
        EXPECT_EQ (event.channel, 10);
        EXPECT_EQ (event.noteNumber, 36);
        EXPECT_EQ (event.velocity, 90);
    }
}

//==============================================================================
TEST (MidiFeedbackEvent, OnlyNoteMessagesBecomeEvents)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage message;
        std::optional<MidiFeedbackEvent> expected;
    };

    // The channel is the status byte's low nibble plus one: 0x85 gives 6. A note off becomes
    // velocity 0 whatever its release velocity, and a note on with velocity 0 keeps its 0.
    const Case cases[] = {
        { "note on, channel 10", juce::MidiMessage (0x99, 36, 90), MidiFeedbackEvent { 10, 36, 90 } },
        { "note on, channel 1", juce::MidiMessage (0x90, 0, 1), MidiFeedbackEvent { 1, 0, 1 } },
        { "note on, channel 16", juce::MidiMessage (0x9f, 127, 127), MidiFeedbackEvent { 16, 127, 127 } },
        { "note on, velocity 0", juce::MidiMessage (0x92, 40, 0), MidiFeedbackEvent { 3, 40, 0 } },
        { "note off with release velocity", juce::MidiMessage (0x85, 50, 64), MidiFeedbackEvent { 6, 50, 0 } },
        { "control change", juce::MidiMessage (0xb0, 36, 90), std::nullopt },
        { "program change", juce::MidiMessage (0xc0, 36), std::nullopt },
        { "poly pressure", juce::MidiMessage (0xa0, 36, 90), std::nullopt },
        { "pitch bend", juce::MidiMessage (0xe0, 0, 64), std::nullopt },
        { "timing clock", juce::MidiMessage (0xf8), std::nullopt },
        { "system exclusive", juce::MidiMessage (sysexBytes, (int) sizeof (sysexBytes)), std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<MidiFeedbackEvent> events;
        // The callback collects every event, so the count shows whether a message produced none or
        // exactly one.
        dispatchFeedbackEvent ([&] (const MidiFeedbackEvent& event) { events.push_back (event); }, c.message);

        ASSERT_EQ (events.size(), c.expected.has_value() ? 1u : 0u);

        if (c.expected.has_value())
        {
            EXPECT_EQ (events[0].channel, c.expected->channel);
            EXPECT_EQ (events[0].noteNumber, c.expected->noteNumber);
            EXPECT_EQ (events[0].velocity, c.expected->velocity);
        }
    }

    // Without a callback nothing happens.
    dispatchFeedbackEvent ({}, juce::MidiMessage (0x90, 60, 100));
}
