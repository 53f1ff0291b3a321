// Which controls an arranger note colours, and how the index reads the control list: never
// while it holds its own lock, so that nothing waiting for the settings store holds it up.

#include "support/BridgeTestClients.h"
#include "support/SettingsStoreForTests.h"
#include "web/bridge/FeedbackControlIndex.h"

#include <gtest/gtest.h>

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

    {
        // The control list reads a key the store lacks, so its read waits here with the
        // store's lock held: the look-up is caught in the middle of reading the controls.
        const juce::ScopedLock fallbackHeld (fallback.fallback.getLock());
        lookUp = std::thread ([&index] { index.findControls (1, 40); });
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

    // Once the controls are read, the look-up finds the factory control of that note.
    EXPECT_EQ (index.findControls (1, 40).identifiers, std::vector<juce::String> { "control-1" });
}
