/*
 * Tests that WebControlSettings keeps the shared settings store consistent when several threads
 * write and read it at once. Each worker thread makes its own WebControlSettings facade, so these
 * tests exercise the store and the revision counter that all facades share. The first test counts
 * revision steps and checks the stored identifier list after interleaved stores and removes. The
 * second checks that readers never see part of one set and part of another while replaceControls
 * runs. The third checks that a reader holding the store's lock sees a file import either not yet
 * applied or fully applied.
 */
#include "settings/FactoryDefaults.h"
#include "settings/SettingsFileCoordinator.h"
#include "settings/WebControlSettings.h"
#include "support/SettingsStoreForTests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace corvanta::settings;

namespace
{
// Builds an identifier unique to one thread and index, e.g. thread 2 and index 5 give
// "thread-2-5", so no two threads ever write the same custom control.
juce::String threadControl (int thread, int index)
{
    return "thread-" + juce::String (thread) + "-" + juce::String (index);
}

// True when any definition in the list has exactly this identifier; the replace and import tests
// use it to classify each snapshot they read.
bool contains (const std::vector<ControlDefinition>& list, const juce::String& identifier)
{
    return std::any_of (list.begin(), list.end(), [&] (const ControlDefinition& d) { return d.identifier == identifier; });
}
} // namespace

// Six threads each store twelve controls of their own and remove every even-indexed one again.
// Between those writes they also rewrite one factory control that every thread shares, so all
// threads contend on the same identifier list.
TEST (WebControlSettingsConcurrency, ManyThreadsStoringAndRemovingLoseNothing)
{
    corvanta::test::clearSettingsStore();

    constexpr int threadCount = 6;
    constexpr int controlsPerThread = 12;
    // Start gate: every thread builds its facade and then spins until this is set, so the writes
    // of all six threads overlap instead of running one after another.
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    const auto revisionBefore = WebControlSettings::getRevision();

    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back ([&go, t]
        {
            // A separate facade per thread; the revision and the stored values are shared across
            // facades, so any lost update would show up in the checks after the join.
            WebControlSettings controls;

            while (! go)
                std::this_thread::yield();

            // Each thread stores its own controls, removes every other one again and changes a
            // shared factory control, interleaved with all the other threads.
            for (int i = 0; i < controlsPerThread; ++i)
            {
                ControlDefinition definition (threadControl (t, i), "T" + juce::String (t));
                definition.number = i;
                EXPECT_EQ (controls.storeControl (definition), WebControlSettings::StoreResult::stored);

                // All threads write "control-1" with their own thread number, so its final number
                // depends on which write landed last; only its presence in the list is checked.
                auto shared = FactoryDefaults::getControl ("control-1", {});
                shared.number = t;
                controls.storeControl (shared);

                // On odd i the even entry stored in the previous iteration is removed, so each
                // thread ends with its six odd-indexed controls still stored.
                if (i % 2 == 1)
                    controls.removeControl (threadControl (t, i - 1));
            }
        });
    }

    go = true;

    // Expected revision steps per thread: 12 own stores plus 12 shared stores plus 6 removes is 30
    // writes, and six threads give 180.
    for (auto& thread : threads)
        thread.join();

    // Every store and every remove moved the revision on, none of them lost.
    EXPECT_EQ (WebControlSettings::getRevision() - revisionBefore, (juce::uint64) (threadCount * (controlsPerThread * 2 + controlsPerThread / 2)));

    WebControlSettings controls;
    const auto identifiers = juce::StringArray::fromTokens (corvanta::test::storedValue ("webControlIdentifiers"), ",", "");
    EXPECT_TRUE (identifiers.contains ("control-1"));
    // Six threads times six remaining controls is 36 custom identifiers, plus the single entry for
    // "control-1", however many threads stored it: 37.
    EXPECT_EQ (identifiers.size(), threadCount * controlsPerThread / 2 + 1);

    for (int t = 0; t < threadCount; ++t)
    {
        for (int i = 0; i < controlsPerThread; ++i)
        {
            const auto identifier = threadControl (t, i);
            const bool shouldRemain = (i % 2 == 1);
            SCOPED_TRACE (identifier);
            EXPECT_EQ (identifiers.contains (identifier), shouldRemain);
            // A removed control must have lost its own key as well as its entry in the identifier
            // list.
            EXPECT_EQ (corvanta::test::isStored (WebControlSettings::keyForControl (identifier)), shouldRemain);

            if (shouldRemain)
            {
                // Each thread stored index i as the number, so reading it back proves that no
                // other thread's write replaced this control's value.
                EXPECT_EQ (controls.loadControl (identifier, {}).number, i);
            }
        }
    }
}

// One thread alternates 40 replacements: odd rounds install the two-control set and even rounds
// the three-control set, ending on the first. Three readers loop until it finishes and count any
// snapshot that is not exactly one whole set.
TEST (WebControlSettingsConcurrency, ReadersNeverSeeAHalfReplacedSet)
{
    corvanta::test::clearSettingsStore();

    const std::vector<ControlDefinition> first { { "first-a", "A" }, { "first-b", "B" }, { "first-c", "C" } };
    const std::vector<ControlDefinition> second { { "second-a", "A" }, { "second-b", "B" } };

    std::atomic<bool> replacing { true };
    std::atomic<int> mixedReads { 0 };
    std::atomic<int> reads { 0 };

    // Seeding the first set before any thread starts means even a reader's earliest snapshot has a
    // whole set to find.
    WebControlSettings().replaceControls (first);

    std::thread replacer ([&]
    {
        WebControlSettings controls;

        for (int round = 1; round <= 40; ++round)
            controls.replaceControls (round % 2 == 0 ? first : second);

        replacing = false;
    });

    std::vector<std::thread> readers;

    for (int r = 0; r < 3; ++r)
    {
        readers.emplace_back ([&]
        {
            WebControlSettings controls;

            while (replacing)
            {
                const auto list = controls.getControls();
                const auto firstCount = (int) contains (list, "first-a") + (int) contains (list, "first-b") + (int) contains (list, "first-c");
                const auto secondCount = (int) contains (list, "second-a") + (int) contains (list, "second-b");

                const bool wholeFirst = firstCount == 3 && secondCount == 0;
                const bool wholeSecond = firstCount == 0 && secondCount == 2;

                if (! (wholeFirst || wholeSecond))
                    ++mixedReads;

                ++reads;
            }
        });
    }

    replacer.join();

    for (auto& reader : readers)
        reader.join();

    // The read count is printed so a failure shows how many snapshots were taken.
    EXPECT_EQ (mixedReads.load(), 0) << "of " << reads.load() << " reads";
}

// A reader repeatedly takes the store's lock and reads both the controls and the feedback palette
// while an import replaces both. Each snapshot must be entirely the old state or entirely the
// imported one.
TEST (WebControlSettingsConcurrency, ImportIsSeenWholeOrNotAtAll)
{
    corvanta::test::clearSettingsStore();

    WebControlSettings controls;
    FeedbackAppearanceSettings appearance;
    WebInterfaceSettings webInterface;
    // The state before the import: two "before" controls and, as the reader's check expects, a
    // palette velocity of 7.
    controls.replaceControls ({ { "before-a", "A" }, { "before-b", "B" } });

    juce::TemporaryFile file ("corvanta");
    // The import file changes two things at once: the palette velocity to 99 and the controls to
    // the two "after" entries.
    file.getFile().replaceWithText ("<CORVANTA_SETTINGS version=\"2\"><APPEARANCE paletteVelocity=\"99\"/><WEB_CONTROLS>"
                                    "<CONTROL identifier=\"after-a\"/><CONTROL identifier=\"after-b\"/></WEB_CONTROLS></CORVANTA_SETTINGS>");

    std::atomic<bool> importing { true };
    std::atomic<int> mixedReads { 0 };

    std::thread reader ([&]
    {
        WebControlSettings readerControls;
        FeedbackAppearanceSettings readerAppearance;

        // Because both reads happen while holding the one lock, this only passes if importFromFile
        // applies the controls and the appearance within a single hold of that lock.
        while (importing)
        {
            // One reading under the store's lock, as a page's request would make it.
            const juce::ScopedLock sl (ManagedPropertiesFile::getInstance()->getLock());
            const auto list = readerControls.getControls();
            const auto palette = readerAppearance.getFeedbackPaletteVelocity();
            const bool before = contains (list, "before-a") && contains (list, "before-b") && ! contains (list, "after-a") && palette == 7;
            const bool after = contains (list, "after-a") && contains (list, "after-b") && ! contains (list, "before-a") && palette == 99;

            if (! (before || after))
                ++mixedReads;
        }
    });

    juce::String error;
    // The error text is printed only if the import reports failure.
    EXPECT_TRUE (SettingsFileCoordinator::importFromFile (file.getFile(), controls, appearance, webInterface, error)) << error;
    importing = false;
    reader.join();

    EXPECT_EQ (mixedReads.load(), 0);
}
