/*
 * Tests for WebInterfaceSettings, checked against the settings store it writes to, which SetUp
 * empties before each test. They cover the defaults when no key is stored, how the layout and
 * panel list are encoded as stored text, and which panel lists are accepted. They also check that
 * reset removes only the page's own keys. The getters are expected to read the store on every
 * call, since the tests change stored values directly and then read them back through the object.
 */
#include "settings/WebInterfaceSettings.h"
#include "support/SettingsStoreForTests.h"

#include <gtest/gtest.h>

using namespace corvanta::settings;
using corvanta::test::isStored;
using corvanta::test::storedValue;
using corvanta::test::storeValue;

namespace
{
class WebInterfaceSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { corvanta::test::clearSettingsStore(); }

    WebInterfaceSettings webInterface;
};

// The expected default list repeats a name, so a repeated entry is not an error in itself.
const juce::StringArray defaultPanels { "styles", "presets", "styles" };
} // namespace

TEST_F (WebInterfaceSettingsTest, DefaultsWithoutKeys)
{
    EXPECT_TRUE (webInterface.getSlowFaders());
    EXPECT_TRUE (webInterface.getMomentum());
    EXPECT_FALSE (webInterface.getEditMode());
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fill);
    EXPECT_EQ (webInterface.getPanelAssignments(), defaultPanels);
    EXPECT_EQ (WebInterfaceSettings::getDefaultPanelAssignments(), defaultPanels);
}

TEST_F (WebInterfaceSettingsTest, LayoutIsStoredAsTheFillSwitch)
{
    // Fit is stored as "0" and fill as "1". Writing "0" straight into the store must then read
    // back as fit.
    webInterface.setLayoutMode (WebLayoutMode::fit);
    EXPECT_EQ (storedValue ("webLayoutMode"), "0");
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fit);

    webInterface.setLayoutMode (WebLayoutMode::fill);
    EXPECT_EQ (storedValue ("webLayoutMode"), "1");

    storeValue ("webLayoutMode", "0");
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fit);
}

TEST_F (WebInterfaceSettingsTest, OnlyValidPanelListsAreStored)
{
    struct Case
    {
        juce::StringArray browsers;
        bool valid;
    };

    // Going by these cases, a valid list has exactly three entries, each one of the lowercase
    // names banks, lyrics, presets or styles, and repeats are allowed. A wrong count, different
    // case, an unknown name, a leading space or an empty list are all rejected.
    const Case cases[] = {
        { { "banks", "lyrics", "banks" }, true },
        { { "presets", "presets", "presets" }, true },
        { { "styles", "presets" }, false },
        { { "styles", "presets", "banks", "lyrics" }, false },
        { { "Styles", "presets", "banks" }, false },
        { { "styles", "programs", "styles" }, false },
        { { " styles", "presets", "banks" }, false },
        { {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.browsers.joinIntoString ("|"));
        // The key is first set to a valid list, so each invalid case shows that the setter removes
        // the key rather than keeping the earlier value.
        storeValue ("webTomberPanelAssignments", "lyrics,lyrics,lyrics");

        EXPECT_EQ (WebInterfaceSettings::isValidPanelAssignment (c.browsers), c.valid);
        webInterface.setPanelAssignments (c.browsers);

        if (c.valid)
        {
            EXPECT_EQ (storedValue ("webTomberPanelAssignments"), c.browsers.joinIntoString (","));
            EXPECT_EQ (webInterface.getPanelAssignments(), c.browsers);
        }
        else
        {
            EXPECT_FALSE (isStored ("webTomberPanelAssignments"));
            EXPECT_EQ (webInterface.getPanelAssignments(), defaultPanels);
        }
    }
}

TEST_F (WebInterfaceSettingsTest, StoredPanelTextDropsBlankEntriesButDoesNotTrimNames)
{
    struct Case
    {
        const char* stored;
        juce::StringArray expected;
    };

    // Stored text is split on commas and blank or all-space entries are dropped. The entry "
    // lyrics" is kept untrimmed and fails the check, so that case reads as the defaults. Two
    // entries read as the defaults too.
    const Case cases[] = {
        { "banks,,lyrics, ,banks", { "banks", "lyrics", "banks" } },
        { ",banks,lyrics,banks,", { "banks", "lyrics", "banks" } },
        { "banks, lyrics,banks", defaultPanels },
        { "banks,lyrics", defaultPanels },
        { "", defaultPanels },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        storeValue ("webTomberPanelAssignments", c.stored);
        EXPECT_EQ (webInterface.getPanelAssignments(), c.expected);
    }
}

TEST_F (WebInterfaceSettingsTest, ResetRemovesEveryPageKey)
{
    webInterface.setSlowFaders (false);
    webInterface.setMomentum (false);
    webInterface.setEditMode (true);
    webInterface.setLayoutMode (WebLayoutMode::fit);
    webInterface.setPanelAssignments ({ "banks", "banks", "banks" });
    // This key does not belong to the web page, so reset must leave it in place.
    storeValue ("backgroundMode", "2");

    webInterface.reset();

    auto* store = ManagedPropertiesFile::getInstance();
    EXPECT_EQ (store->getAllProperties().getAllKeys(), juce::StringArray ("backgroundMode"));
    EXPECT_TRUE (webInterface.getSlowFaders());
    EXPECT_TRUE (webInterface.getMomentum());
    EXPECT_FALSE (webInterface.getEditMode());
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fill);
    EXPECT_EQ (webInterface.getPanelAssignments(), defaultPanels);
}
