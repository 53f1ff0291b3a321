/*
 * Checks how the feedback and appearance settings turn values into stored text and back: the
 * background-mode names, the numeric background key with its fallback to an older key, clamping of
 * each integer setting on write and on read, one-or-zero switches, and reset. Tests write keys
 * either through the settings object or by hand with storeValue, then check both the raw stored
 * text and what the getters report. Because keys are changed by hand between calls and the getters
 * see the change, the getters read the store on each call.
 */
#include "settings/FeedbackAppearanceSettings.h"
#include "support/SettingsStoreForTests.h"

#include <gtest/gtest.h>

using namespace corvanta::settings;
using corvanta::test::isStored;
using corvanta::test::storedValue;
using corvanta::test::storeValue;

namespace
{
class FeedbackAppearanceSettingsTest : public ::testing::Test
{
protected:
    // The store is shared across tests, so emptying it here stops keys left by an earlier test
    // from changing the factory values a later one expects.
    void SetUp() override { corvanta::test::clearSettingsStore(); }

    FeedbackAppearanceSettings appearance;
};
} // namespace

TEST (BackgroundMode, TextsAreExactAndCaseSensitive)
{
    struct Case
    {
        const char* text;
        bool known;
        BackgroundMode mode;
    };

    const Case cases[] = {
        { "standard", true, BackgroundMode::standard },
        { "dark", true, BackgroundMode::dark },
        { "black", true, BackgroundMode::black },
        { "Dark", false, BackgroundMode::black },
        { " black", false, BackgroundMode::black },
        { "", false, BackgroundMode::black },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Seeding black shows that a rejected text leaves the output alone: "Dark" fails and mode
        // is still black, while each accepted text overwrites it.
        auto mode = BackgroundMode::black;
        EXPECT_EQ (parseBackgroundMode (c.text, mode), c.known);
        EXPECT_EQ (mode, c.mode);
    }

    EXPECT_EQ (backgroundModeToString (BackgroundMode::dark), "dark");
    EXPECT_EQ (backgroundModeToString (BackgroundMode::black), "black");
    // An out-of-range enum value gives the standard mode's name, not an empty text.
    EXPECT_EQ (backgroundModeToString ((BackgroundMode) 9), "standard");
}

TEST_F (FeedbackAppearanceSettingsTest, BackgroundReadsTheOlderKeyOnlyWithoutTheNewerOne)
{
    struct Case
    {
        const char* backgroundMode; // null: absent
        const char* blackBackground;
        BackgroundMode expected;
    };

    // The newer key holds a number, 0 standard, 1 dark, 2 black, and wins whenever present, so "0"
    // with an older "1" still gives standard. The older key counts only when the newer is absent:
    // "0" dark, "1" black. Out-of-range numbers and names give standard; 4294967297 is 2^32 + 1,
    // so a reader that cut it to 32 bits would see 1 and return dark.
    const Case cases[] = {
        { nullptr, nullptr, BackgroundMode::standard },
        { nullptr, "0", BackgroundMode::dark },
        { nullptr, "1", BackgroundMode::black },
        { "2", "0", BackgroundMode::black },
        { "1", nullptr, BackgroundMode::dark },
        { "0", "1", BackgroundMode::standard },
        { "7", nullptr, BackgroundMode::standard },
        { "4294967297", nullptr, BackgroundMode::standard },
        { "dark", nullptr, BackgroundMode::standard },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.backgroundMode == nullptr ? "-" : c.backgroundMode) + " / " + (c.blackBackground == nullptr ? "-" : c.blackBackground));
        // Cleared per case: the fixture clears only once per test, and a key from the previous
        // case would change this one.
        corvanta::test::clearSettingsStore();

        if (c.backgroundMode != nullptr)
            storeValue ("backgroundMode", c.backgroundMode);

        if (c.blackBackground != nullptr)
            storeValue ("blackBackground", c.blackBackground);

        EXPECT_EQ (appearance.getBackgroundMode(), c.expected);
    }
}

TEST_F (FeedbackAppearanceSettingsTest, SettingTheBackgroundForgetsTheOlderKey)
{
    storeValue ("blackBackground", "1");

    // Storing dark writes "1" under the newer key and removes the older key in the same call.
    appearance.setBackgroundMode (BackgroundMode::dark);

    EXPECT_EQ (storedValue ("backgroundMode"), "1");
    EXPECT_FALSE (isStored ("blackBackground"));
    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::dark);
}

TEST_F (FeedbackAppearanceSettingsTest, WithoutKeysTheGettersGiveTheFactoryValues)
{
    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 7);
    EXPECT_EQ (appearance.getOverallFeedbackIntensity(), 100);
    EXPECT_EQ (appearance.getHapticIntensity(), 100);
    EXPECT_TRUE (appearance.getHapticFeedbackEnabled());
    EXPECT_EQ (appearance.getVisualFeedbackIntensity(), 30);
    EXPECT_FALSE (appearance.getVisualFeedbackEnabled());
    EXPECT_EQ (appearance.getVisualFeedbackLengthMs(), 20);
    EXPECT_FALSE (appearance.getVisualFeedbackButtons());
    EXPECT_TRUE (appearance.getVisualFeedbackKnobs());
    EXPECT_FALSE (appearance.getVisualFeedbackFaders());
    EXPECT_FALSE (appearance.getVisualFeedbackBar());
    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::standard);
}

TEST_F (FeedbackAppearanceSettingsTest, IntegersAreClampedOnTheWayInAndOut)
{
    using Setter = void (FeedbackAppearanceSettings::*) (int);
    using Getter = int (FeedbackAppearanceSettings::*)() const;

    struct Case
    {
        const char* key;
        Setter set;
        Getter get;
        int given;
        const char* stored;
        const char* storedByHand;
        int readBack;
    };

    // Ranges shown: palette velocity 0 to 127, overall and haptic intensity 0 to 100, length 10 to
    // 100 ms. A setter stores the clamped value, so -1 becomes "0" and 5 ms becomes "10"; a getter
    // clamps what it finds, so "128" reads 127, "-4" reads 0 and "3" reads 10. Text that is not a
    // number reads as 0, and values past 32 bits still land on the nearest end.
    const Case cases[] = {
        { "feedbackPaletteVelocity", &FeedbackAppearanceSettings::setFeedbackPaletteVelocity, &FeedbackAppearanceSettings::getFeedbackPaletteVelocity, -1, "0", "128", 127 },
        { "feedbackPaletteVelocity", &FeedbackAppearanceSettings::setFeedbackPaletteVelocity, &FeedbackAppearanceSettings::getFeedbackPaletteVelocity, 128, "127", "99999999999", 127 },
        { "overallFeedbackIntensity", &FeedbackAppearanceSettings::setOverallFeedbackIntensity, &FeedbackAppearanceSettings::getOverallFeedbackIntensity, 101, "100", "-4", 0 },
        { "hapticIntensity", &FeedbackAppearanceSettings::setHapticIntensity, &FeedbackAppearanceSettings::getHapticIntensity, -50, "0", "4294967396", 100 },
        { "visualFeedbackIntensity", &FeedbackAppearanceSettings::setVisualFeedbackIntensity, &FeedbackAppearanceSettings::getVisualFeedbackIntensity, 55, "55", "abc", 0 },
        { "visualFeedbackLengthMs", &FeedbackAppearanceSettings::setVisualFeedbackLengthMs, &FeedbackAppearanceSettings::getVisualFeedbackLengthMs, 5, "10", "3", 10 },
        { "visualFeedbackLengthMs", &FeedbackAppearanceSettings::setVisualFeedbackLengthMs, &FeedbackAppearanceSettings::getVisualFeedbackLengthMs, 500, "100", "-99999999999", 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " " + juce::String (c.given));
        (appearance.*c.set) (c.given);
        EXPECT_EQ (storedValue (c.key), c.stored);

        // Overwriting the setter's text by hand tests the getter's clamp apart from the setter's.
        storeValue (c.key, c.storedByHand);
        EXPECT_EQ ((appearance.*c.get)(), c.readBack);
    }
}

TEST_F (FeedbackAppearanceSettingsTest, SwitchesAreStoredAsOneOrZero)
{
    appearance.setHapticFeedbackEnabled (false);
    appearance.setVisualFeedbackBar (true);

    EXPECT_EQ (storedValue ("hapticFeedbackEnabled"), "0");
    EXPECT_EQ (storedValue ("visualFeedbackBar"), "1");
    EXPECT_FALSE (appearance.getHapticFeedbackEnabled());
    EXPECT_TRUE (appearance.getVisualFeedbackBar());
}

TEST_F (FeedbackAppearanceSettingsTest, ResetRemovesEveryAppearanceKeyAndNothingElse)
{
    appearance.setFeedbackPaletteVelocity (50);
    appearance.setOverallFeedbackIntensity (20);
    appearance.setHapticIntensity (20);
    appearance.setHapticFeedbackEnabled (false);
    appearance.setVisualFeedbackIntensity (90);
    appearance.setVisualFeedbackEnabled (true);
    appearance.setVisualFeedbackLengthMs (70);
    appearance.setVisualFeedbackButtons (true);
    appearance.setVisualFeedbackKnobs (false);
    appearance.setVisualFeedbackFaders (true);
    appearance.setVisualFeedbackBar (true);
    appearance.setBackgroundMode (BackgroundMode::black);
    // No setter writes the older background key, so it is stored by hand; reset must remove it
    // too, while the web-interface key must survive.
    storeValue ("blackBackground", "1");
    storeValue ("webSlowFaders", "0");

    appearance.reset();

    auto* store = ManagedPropertiesFile::getInstance();
    // Exactly one key may remain, so a missed appearance key fails here just as a wiped store
    // does.
    EXPECT_EQ (store->getAllProperties().getAllKeys(), juce::StringArray ("webSlowFaders"));
    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 7);
    EXPECT_EQ (appearance.getVisualFeedbackLengthMs(), 20);
    EXPECT_TRUE (appearance.getVisualFeedbackKnobs());
    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::standard);
}
