#pragma once

#include "midi/MidiPortBackend.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>

namespace corvanta::benchmarks
{
/** CPU time used so far on a CPU-time clock (of a thread, or of the whole process), in nanoseconds. */
inline long long cpuNanoseconds (clockid_t clock)
{
    timespec used {};
    ::clock_gettime (clock, &used);
    return (long long) used.tv_sec * 1000000000LL + used.tv_nsec;
}

/** A MIDI output for benchmarks in which several pages, each playing its own note, wait for
    their own commands to leave.

    The output runs inside the router's lock, where every command of every page passes one at a
    time, so it must cost no more than a port that hands the bytes on: it stamps the time,
    counts the note and returns. Waking the page that waits for the note (a call into the
    kernel and, on a virtual machine, an interrupt sent to another CPU) is left to a few waker
    threads, outside the router's lock. A waker that finds nothing to do sleeps, and only then
    does the output wake it.
*/
class HandOffMidiBackend final : public midi::MidiPortBackend
{
public:
    using Clock = std::chrono::steady_clock;

    explicit HandOffMidiBackend (int wakerThreads = 4)
        : wakers ((size_t) std::max (1, wakerThreads))
    {
        for (size_t i = 0; i < wakers.size(); ++i)
            wakers[i].thread = std::thread ([this, i] { runWaker (i); });
    }

    ~HandOffMidiBackend() override
    {
        for (auto& waker : wakers)
        {
            {
                const std::lock_guard<std::mutex> scoped (waker.lock);
                waker.running = false;
                waker.sleeping = false;
            }

            waker.changed.notify_one();
            waker.thread.join();
        }
    }

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override { return { juce::MidiDeviceInfo ("arranger", "arranger") }; }
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override { return { juce::MidiDeviceInfo ("arranger", "arranger") }; }

    std::unique_ptr<OutputPort> openOutput (const juce::String&) override { return std::make_unique<Output> (*this); }
    std::unique_ptr<InputPort> openInput (const juce::String&, juce::MidiInputCallback&) override { return nullptr; }

    /** Waits until count messages with this note number have left; returns when the last of
        them left (stamped by the output, so the waiting page's own wake-up is not in it).

        Looks again, giving way to other threads, for a short while before it sleeps: a page
        that is still looking needs no wake-up at all. */
    Clock::time_point waitForSent (int noteNumber, long count)
    {
        auto& note = notes[(size_t) (noteNumber & 0x7f)];
        const auto stopLookingAt = Clock::now() + (outputWakesPages ? Clock::duration() : lookBeforeSleeping);

        while (note.sent.load() < count && Clock::now() < stopLookingAt)
            std::this_thread::yield();

        if (note.sent.load() < count)
        {
            std::unique_lock<std::mutex> scoped (note.lock);
            note.pageSleeping = true;
            note.sentChanged.wait (scoped, [&] { return note.sent.load() >= count; });
            note.pageSleeping = false;
        }

        return Clock::time_point (Clock::duration (note.lastSentAt.load()));
    }

    static constexpr auto lookBeforeSleeping = std::chrono::microseconds (20);

    long getTotalSent() const { return totalSent.load(); }

    /** For comparison: the output wakes the waiting page itself, inside the router's lock, and
        pages sleep at once (how this benchmark's output worked before). */
    void setOutputWakesPages (bool shouldWake) { outputWakesPages = shouldWake; }

    /** CPU time the waker threads have used, in nanoseconds. */
    long long getWakerCpuNanoseconds() const
    {
        long long total = 0;

        for (auto& waker : wakers)
        {
            clockid_t clock {};

            if (::pthread_getcpuclockid (const_cast<std::thread&> (waker.thread).native_handle(), &clock) == 0)
                total += cpuNanoseconds (clock);
        }

        return total;
    }

private:
    struct alignas (64) NoteCounter
    {
        std::atomic<long> sent { 0 };
        std::atomic<Clock::rep> lastSentAt { 0 };
        std::atomic<bool> pageSleeping { false };
        long wokenFor = 0; // only the note's waker touches it
        std::mutex lock;
        std::condition_variable sentChanged;
    };

    struct alignas (64) Waker
    {
        std::thread thread;
        std::mutex lock;
        std::condition_variable changed;
        std::atomic<bool> sleeping { false };
        std::atomic<bool> running { true };
    };

    struct Output final : public OutputPort
    {
        explicit Output (HandOffMidiBackend& ownerToTell) : owner (ownerToTell) {}

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            const auto noteNumber = (size_t) (message.getNoteNumber() & 0x7f);
            auto& note = owner.notes[noteNumber];
            note.lastSentAt.store (Clock::now().time_since_epoch().count());
            note.sent.fetch_add (1);
            owner.totalSent.fetch_add (1);

            if (owner.outputWakesPages)
            {
                {
                    const std::lock_guard<std::mutex> scoped (note.lock);
                }

                note.sentChanged.notify_all();
                return;
            }

            // A page that is still looking finds the count itself.
            if (! note.pageSleeping.load())
                return;

            auto& waker = owner.wakers[noteNumber % owner.wakers.size()];

            if (waker.sleeping.load())
            {
                {
                    const std::lock_guard<std::mutex> scoped (waker.lock);
                    waker.sleeping = false;
                }

                waker.changed.notify_one();
            }
        }

        HandOffMidiBackend& owner;
    };

    /** Wakes the pages of its notes whose counts moved; true when there were any. */
    bool wakePages (size_t wakerIndex)
    {
        bool woke = false;

        for (auto n = wakerIndex; n < notes.size(); n += wakers.size())
        {
            auto& note = notes[n];
            const auto sent = note.sent.load();

            if (sent == note.wokenFor)
                continue;

            note.wokenFor = sent;
            woke = true;

            // Taken so that a page between its check and its wait cannot miss the call.
            {
                const std::lock_guard<std::mutex> scoped (note.lock);
            }

            note.sentChanged.notify_all();
        }

        return woke;
    }

    void runWaker (size_t index)
    {
        auto& waker = wakers[index];
        int idleRounds = 0;

        while (waker.running)
        {
            if (wakePages (index))
            {
                idleRounds = 0;
                continue;
            }

            // A short look again before sleeping: under load there is soon more to do.
            if (++idleRounds < 64)
            {
                std::this_thread::yield();
                continue;
            }

            idleRounds = 0;
            std::unique_lock<std::mutex> scoped (waker.lock);
            waker.sleeping = true;

            // Looked at after saying it sleeps: a count that moved before is found here, one
            // that moves after finds the waker asleep and wakes it.
            if (hasWork (index))
            {
                waker.sleeping = false;
                continue;
            }

            waker.changed.wait (scoped, [&] { return ! waker.sleeping.load(); });
        }
    }

    bool hasWork (size_t wakerIndex) const
    {
        for (auto n = wakerIndex; n < notes.size(); n += wakers.size())
            if (notes[n].sent.load() != notes[n].wokenFor)
                return true;

        return false;
    }

    std::array<NoteCounter, 128> notes;
    std::vector<Waker> wakers;
    std::atomic<long> totalSent { 0 };
    std::atomic<bool> outputWakesPages { false };
};
} // namespace corvanta::benchmarks
