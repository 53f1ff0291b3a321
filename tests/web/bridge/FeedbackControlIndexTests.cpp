// Which controls an arranger note colours, when what was found is out of date, and how the index
// reads the control list: never while it holds its own lock, so that nothing waiting for the
// settings store holds it up.

#include "support/BridgeTestClients.h"
#include "support/SettingsStoreForTests.h"
#include "web/bridge/FeedbackControlIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

using namespace corvanta;

namespace
{
constexpr int patience = 5000;

/** Makes the settings store consult this set for every key it lacks, until destroyed. */
class FallbackOfTheStore
{
public:
    FallbackOfTheStore() { settings::ManagedPropertiesFile::getInstance()->setFallbackPropertySet (&fallback); }
    ~FallbackOfTheStore() { settings::ManagedPropertiesFile::getInstance()->setFallbackPropertySet (nullptr); }

    juce::PropertySet fallback;
};

/** True while another thread holds the settings store's lock. */
bool storeIsHeldElsewhere()
{
    auto& storeLock = settings::ManagedPropertiesFile::getInstance()->getLock();

    if (! storeLock.tryEnter())
        return true;

    storeLock.exit();
    return false;
}
} // namespace

TEST (FeedbackControlIndex, ReadingTheControlsHoldsNoLockOfTheIndex)
{
    test::clearSettingsStore();
    settings::WebControlSettings controls;
    web::FeedbackControlIndex index (controls);
    FallbackOfTheStore fallback;

    std::thread lookUp;
    std::future<void> invalidated;
    web::FeedbackControlIndex::Found foundWhileInvalidated;

    {
        // The control list reads a key the store lacks, so its read waits here with the
        // store's lock held: the look-up is caught in the middle of reading the controls.
        const juce::ScopedLock fallbackHeld (fallback.fallback.getLock());
        lookUp = std::thread ([&] { foundWhileInvalidated = index.findControls (1, 40); });
        const auto caught = test::waitFor (storeIsHeldElsewhere, patience);
        EXPECT_TRUE (caught);

        if (caught)
        {
            invalidated = std::async (std::launch::async, [&index] { index.invalidate(); });
            EXPECT_EQ (invalidated.wait_for (std::chrono::milliseconds (patience)), std::future_status::ready);
        }
    }

    lookUp.join();

    if (invalidated.valid())
        invalidated.wait();

    // What was found while the index was invalidated is out of date at once; once the controls
    // are read again, the look-up finds the factory control of that note.
    if (invalidated.valid())
    {
        EXPECT_FALSE (index.isCurrent (foundWhileInvalidated));
    }

    EXPECT_EQ (index.findControls (1, 40).identifiers, std::vector<juce::String> { "control-1" });
}

// What a look-up found is used only while it is still what a look-up would find (a feedback note
// checks it under the lock that orders the feedback against a clearing).
TEST (FeedbackControlIndex, WhatWasFoundIsCurrentUntilTheSettingsChangeOrTheIndexIsInvalidated)
{
    struct Case
    {
        const char* name;
        std::function<void (settings::WebControlSettings&, web::FeedbackControlIndex&)> afterTheLookUp;
        bool isCurrent;
    };

    const Case cases[] = {
        { "nothing happened", [] (auto&, auto&) {}, true },
        { "another look-up", [] (auto&, auto& index) { index.findControls (2, 41); }, true },
        { "a control stored", [] (auto& controls, auto&) { controls.storeControl (settings::ControlDefinition ("custom-pad", "Pad")); }, false },
        { "another setting stored", [] (auto&, auto&) { test::storeValue ("another.setting", "1"); }, false },
        { "the index invalidated", [] (auto&, auto& index) { index.invalidate(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::clearSettingsStore();
        settings::WebControlSettings controls;
        web::FeedbackControlIndex index (controls);

        const auto found = index.findControls (1, 40);
        ASSERT_EQ (found.identifiers, std::vector<juce::String> { "control-1" });
        c.afterTheLookUp (controls, index);
        EXPECT_EQ (index.isCurrent (found), c.isCurrent);
    }
}
