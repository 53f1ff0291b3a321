// Run these under ThreadSanitizer and AddressSanitizer as well (-DCORVANTA_SANITIZER=thread or
// address): a race shows up there even when the plain run happens to pass.

#include "midi/HeldMidiMessages.h"
#include "midi/MidiDeviceManager.h"
#include "midi/MidiPassThrough.h"
#include "support/FakeMidiPortBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace corvanta::midi;
using corvanta::test::FakeMidiPortBackend;

namespace
{
const juce::MidiMessage noteOn (0x90, 60, 100);

/** Waits until the injector has sent a good number more messages since the call. */
void injectSomeMore (const std::atomic<int>& injected)
{
    const auto target = injected.load() + 200;

    while (injected < target)
        std::this_thread::yield();
}
} // namespace

TEST (MidiDeviceManagerConcurrency, SendingWhileTheOutputIsReplacedAndClosedLosesNothing)
{
    FakeMidiPortBackend backend;
    backend.addOutput ("first");
    backend.addOutput ("second");
    MidiDeviceManager manager (backend);

    std::atomic<bool> stop { false };
    std::atomic<int> accepted { 0 }, refused { 0 };

    std::thread sender ([&]
    {
        juce::String error;

        while (! stop)
        {
            if (manager.sendMessage (noteOn, error))
                ++accepted;
            else
                ++refused;

            // Queries run on other threads too (the bridge asks whether ports are open).
            manager.hasOutput();
            manager.getOutputIdentifier();
        }
    });

    juce::String error;

    for (int round = 0; round < 300; ++round)
    {
        manager.setOutputDevice ((round % 2) == 0 ? "first" : "second", error);

        if (round % 3 == 0)
            manager.setOutputDevice ({}, error);
        else if (round % 5 == 0)
            manager.reopenDevices (error);
    }

    // Keep going until the sender has met both an open and a closed output at least once.
    manager.setOutputDevice ("first", error);
    while (accepted == 0)
        std::this_thread::yield();

    manager.setOutputDevice ({}, error);
    while (refused == 0)
        std::this_thread::yield();

    stop = true;
    sender.join();

    // Every send that reported success reached exactly one output, intact.
    const auto sent = backend.getSentMessages();
    EXPECT_EQ ((int) sent.size(), accepted.load());

    for (const auto& message : sent)
        ASSERT_EQ (message.hex, "90 3C 64");
}

TEST (MidiDeviceManagerConcurrency, NoCallbackRunsOnceDestructionHasBegun)
{
    FakeMidiPortBackend backend;
    backend.addInput ("arranger");

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE (round);

        // What the callback touches lives on the heap and dies right after the manager, so a late
        // callback is also a use after free for AddressSanitizer.
        struct Observed
        {
            std::atomic<int> calls { 0 };
            std::atomic<int> running { 0 };
            std::atomic<bool> destroying { false };
            std::atomic<int> startedDuringDestruction { 0 };
        };

        auto observed = std::make_unique<Observed>();
        auto manager = std::make_unique<MidiDeviceManager> (backend);
        auto* state = observed.get();

        manager->onMessage = [state] (const juce::MidiMessage&)
        {
            ++state->running;

            if (state->destroying)
                ++state->startedDuringDestruction;

            ++state->calls;
            std::this_thread::yield();
            --state->running;
        };

        juce::String error;
        ASSERT_TRUE (manager->setInputDevice ("arranger", error));

        std::atomic<bool> stopInjecting { false };
        std::atomic<int> injected { 0 };
        std::thread injector ([&]
        {
            while (! stopInjecting)
            {
                backend.inject ("arranger", noteOn);
                ++injected;
            }
        });

        while (state->calls < 5)
            std::this_thread::yield();

        manager->stopAndCloseInput();
        state->destroying = true;
        const auto callsBeforeDestruction = state->calls.load();
        manager.reset();

        EXPECT_EQ (state->running.load(), 0);

        // The injector keeps going for a while: nothing may arrive any more.
        injectSomeMore (injected);
        stopInjecting = true;
        injector.join();

        EXPECT_EQ (state->startedDuringDestruction.load(), 0);
        EXPECT_EQ (state->calls.load(), callsBeforeDestruction);
        observed.reset();
    }
}

TEST (MidiDeviceManagerConcurrency, DestroyingAManagerWithARunningInputStopsItFirst)
{
    FakeMidiPortBackend backend;
    backend.addInput ("arranger");

    for (int round = 0; round < 50; ++round)
    {
        SCOPED_TRACE (round);
        auto calls = std::make_unique<std::atomic<int>> (0);
        auto running = std::make_unique<std::atomic<int>> (0);
        auto manager = std::make_unique<MidiDeviceManager> (backend);

        manager->onMessage = [c = calls.get(), r = running.get()] (const juce::MidiMessage&)
        {
            ++*r;
            ++*c;
            std::this_thread::yield();
            --*r;
        };

        juce::String error;
        ASSERT_TRUE (manager->setInputDevice ("arranger", error));

        std::atomic<bool> stopInjecting { false };
        std::atomic<int> injected { 0 };
        std::thread injector ([&]
        {
            while (! stopInjecting)
            {
                backend.inject ("arranger", noteOn);
                ++injected;
            }
        });

        while (*calls < 5)
            std::this_thread::yield();

        // No stopAndCloseInput() first: the destructor itself must stop the input.
        manager.reset();
        EXPECT_EQ (running->load(), 0);
        const auto callsAfterDestruction = calls->load();

        injectSomeMore (injected);
        stopInjecting = true;
        injector.join();

        EXPECT_EQ (calls->load(), callsAfterDestruction);
    }
}

namespace
{
/** Both sides' managers and the pass-through between them, over an arranger, a surface and a
    spare output. */
struct PassThroughRig
{
    PassThroughRig()
    {
        backend.addDevice ("arranger");
        backend.addDevice ("surface");
        backend.addOutput ("spare");
    }

    FakeMidiPortBackend backend;
    MidiDeviceManager companion { backend };
    MidiDeviceManager surface { backend };
    MidiPassThrough passThrough { companion, surface };
};
} // namespace

// Both inputs forward to the other side's output while the message thread changes devices on
// both sides: no deadlock between the two managers' guards, no race.
TEST (MidiDeviceManagerConcurrency, PassThroughKeepsRunningWhileDevicesChangeOnBothSides)
{
    PassThroughRig rig;
    rig.passThrough.setEnabled (true);

    rig.companion.onMessage = [&] (const juce::MidiMessage& message) { rig.passThrough.forwardToSurface (message); };
    rig.surface.onMessage = [&] (const juce::MidiMessage& message) { rig.passThrough.forwardToCompanion (message); };

    juce::String error;
    ASSERT_TRUE (rig.companion.setInputDevice ("arranger", error));
    ASSERT_TRUE (rig.surface.setInputDevice ("surface", error));

    std::atomic<bool> stopInjecting { false };
    std::thread injector ([&]
    {
        while (! stopInjecting)
        {
            rig.backend.inject ("arranger", noteOn);
            rig.backend.inject ("surface", juce::MidiMessage (0xb0, 7, 1));
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        rig.companion.setOutputDevice ((round % 2) == 0 ? "arranger" : "spare", error);
        rig.surface.setOutputDevice ((round % 3) == 0 ? juce::String() : juce::String ("surface"), error);

        if (round % 7 == 0)
            rig.companion.reopenDevices (error);

        if (round % 11 == 0)
            rig.surface.setInputDevice ("surface", error);

        if (round % 13 == 0)
            rig.passThrough.setEnabled ((round % 2) == 0);
    }

    stopInjecting = true;
    injector.join();
    rig.companion.stopAndCloseInput();
    rig.surface.stopAndCloseInput();

    for (const auto& message : rig.backend.getSentMessages())
        ASSERT_TRUE (message.hex == "90 3C 64" || message.hex == "B0 07 01") << message.hex;
}

namespace
{
/** The notes and pedals that the messages sent to the output leave sounding there. */
HeldMidiMessages soundingAt (const FakeMidiPortBackend& backend, const juce::String& output)
{
    HeldMidiMessages sounding;

    for (const auto& sent : backend.getSentMessages())
    {
        if (sent.outputIdentifier != output)
            continue;

        juce::StringArray bytes;
        bytes.addTokens (juce::String (sent.hex), " ", {});
        sounding.record (juce::MidiMessage (bytes[0].getHexValue32(), bytes[1].getHexValue32(), bytes[2].getHexValue32()));
    }

    return sounding;
}
} // namespace

// The surface plays held keys and the pedal while the route goes off and on and the arranger's
// output and the surface's input change, wired as the main component wires them: whenever the
// route is off, nothing the surface played is left sounding at either output.
TEST (MidiDeviceManagerConcurrency, NothingTheSurfacePlaysIsLeftSoundingWhileTheRouteAndDevicesChange)
{
    PassThroughRig rig;

    rig.surface.onMessage = [&] (const juce::MidiMessage& message) { rig.passThrough.forwardToCompanion (message); };
    rig.companion.onOutputClosing = [&] { rig.passThrough.setEnabled (false); };
    rig.surface.onInputStopped = [&] { rig.passThrough.setEnabled (false); };

    juce::String error;
    ASSERT_TRUE (rig.companion.setOutputDevice ("arranger", error));
    ASSERT_TRUE (rig.surface.setInputDevice ("surface", error));
    rig.passThrough.setEnabled (true);

    std::atomic<int> injected { 0 };
    std::atomic<bool> stopInjecting { false };
    std::thread injector ([&]
    {
        // Eight keys down at a time, the pedal down every other round.
        for (int note = 0; ! stopInjecting; note = (note + 1) % 120)
        {
            rig.backend.inject ("surface", juce::MidiMessage (0x90, note + 8, 100));
            rig.backend.inject ("surface", juce::MidiMessage (0x80, note, 0));
            rig.backend.inject ("surface", juce::MidiMessage (0xb0, 64, (note / 8) % 2 == 0 ? 127 : 0));
            ++injected;
        }
    });

    const auto nothingSounds = [&]
    {
        return soundingAt (rig.backend, "arranger").isEmpty() && soundingAt (rig.backend, "spare").isEmpty();
    };

    for (int round = 0; round < 100; ++round)
    {
        injectSomeMore (injected);
        rig.passThrough.setEnabled (false);
        ASSERT_TRUE (nothingSounds()) << "round " << round;

        // Once the route is off nothing more comes through, so the count starts afresh.
        rig.backend.clearSentMessages();
        rig.passThrough.setEnabled (true);
        injectSomeMore (injected);

        // Opening the arranger's port again on its device is no end of the route: what the
        // surface holds there ends when the route does, through the new port.
        if (round % 4 == 0)
            rig.companion.setOutputDevice (((round / 4) % 2) == 0 ? "spare" : "arranger", error);
        else if (round % 4 == 1)
            rig.companion.reopenDevices (error);
        else if (round % 4 == 2)
            rig.surface.reopenDevices (error);
        else
            rig.companion.reopenOutput (error);

        // As the main component decides the route again after a device change.
        rig.passThrough.setEnabled (true);
    }

    stopInjecting = true;
    injector.join();
    rig.passThrough.setEnabled (false);
    EXPECT_TRUE (nothingSounds());
    rig.surface.stopAndCloseInput();
}

// The device poll, Refresh and a change of connection mode run on threads of their own while
// pages send and the input forwards what it receives: each swap of a port waits for the sends
// and queries under way, no send reaches a port that is being closed, and nothing deadlocks.
TEST (MidiDeviceManagerConcurrency, PollRefreshAndModeChangesOnOtherThreadsNeverMeetASendHalfway)
{
    FakeMidiPortBackend backend;
    backend.addDevice ("arranger");
    backend.addDevice ("spare");
    MidiDeviceManager manager (backend);

    std::atomic<int> accepted { 0 };

    // As the pass-through does: the input's thread sends under the same lock as everybody else.
    manager.onMessage = [&] (const juce::MidiMessage& message)
    {
        juce::String error;

        if (manager.sendMessage (message, error))
            ++accepted;
    };

    juce::String error;
    ASSERT_TRUE (manager.setOutputDevice ("arranger", error));
    ASSERT_TRUE (manager.setInputDevice ("arranger", error));

    std::atomic<bool> stop { false };
    std::vector<std::thread> users;

    for (int sender = 0; sender < 3; ++sender)
    {
        users.emplace_back ([&]
        {
            juce::String sendError;

            while (! stop)
            {
                if (manager.sendMessage (noteOn, sendError))
                    ++accepted;

                manager.hasOutput();
                manager.isOutputAvailable();
                manager.getInputIdentifier();
            }
        });
    }

    users.emplace_back ([&]
    {
        while (! stop)
        {
            backend.inject ("arranger", juce::MidiMessage (0xb0, 7, 1));
            backend.inject ("spare", juce::MidiMessage (0xb0, 7, 1));
        }
    });

    constexpr int rounds = 150;

    std::thread poll ([&]
    {
        juce::String pollError;

        for (int round = 0; round < rounds; ++round)
        {
            if ((round % 10) == 0)
                backend.removeOutput ("arranger");
            else if ((round % 10) == 5)
                backend.addOutput ("arranger");

            if (manager.shouldReconnect())
                manager.reopenDevices (pollError);
        }
    });

    std::thread refresh ([&]
    {
        juce::String refreshError;

        for (int round = 0; round < rounds; ++round)
        {
            manager.setOutputDevice ((round % 2) == 0 ? "spare" : "arranger", refreshError);
            manager.setInputDevice ((round % 3) == 0 ? "spare" : "arranger", refreshError);
            manager.reopenOutput (refreshError);
            manager.reopenInput (refreshError);
        }
    });

    std::thread modeChange ([&]
    {
        juce::String modeError;

        for (int round = 0; round < rounds; ++round)
        {
            manager.stopAndCloseInput();
            manager.reopenDevices (modeError);
        }
    });

    poll.join();
    refresh.join();
    modeChange.join();
    stop = true;

    for (auto& user : users)
        user.join();

    manager.stopAndCloseInput();
    ASSERT_TRUE (backend.waitUntilDelivered());

    // Every send that reported success reached exactly one open output, intact.
    const auto sent = backend.getSentMessages();
    EXPECT_EQ ((int) sent.size(), accepted.load());

    for (const auto& message : sent)
        ASSERT_TRUE (message.hex == "90 3C 64" || message.hex == "B0 07 01") << message.hex;
}
