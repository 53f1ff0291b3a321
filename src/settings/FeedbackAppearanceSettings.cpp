/*
 * Reads and writes the page background and the feedback settings in the shared per-user store.
 * Each getter falls back to the factory record, and each setter saves at once. Integers pass
 * through readClamped on the way out and storeClamped on the way in, so neither a hand-edited file
 * nor a caller can yield a value outside its range. The background lives under one integer key,
 * and an older boolean key is still read when only that one is present. Setting the background or
 * resetting removes the older key.
 */
#include "FeedbackAppearanceSettings.h"

#include "FactoryDefaults.h"
#include "StoredValueReader.h"

namespace corvanta::settings
{
// The match is exact and case-sensitive, so "Dark" or " dark" give false. On false, mode keeps
// whatever it already held, so a caller can preset a default before calling.
bool parseBackgroundMode (const juce::String& text, BackgroundMode& mode)
{
    if (text == "standard")
        mode = BackgroundMode::standard;
    else if (text == "dark")
        mode = BackgroundMode::dark;
    else if (text == "black")
        mode = BackgroundMode::black;
    else
        return false;

    return true;
}

juce::String backgroundModeToString (BackgroundMode mode)
{
    // The default branch also catches a value cast from an integer outside the three members, so
    // every mode maps to a text that parseBackgroundMode accepts again.
    switch (mode)
    {
        case BackgroundMode::dark:  return "dark";
        case BackgroundMode::black: return "black";
        case BackgroundMode::standard:
        default:                    return "standard";
    }
}

FeedbackAppearanceSettings::FeedbackAppearanceSettings() : properties (ManagedPropertiesFile::getInstance()) {}

BackgroundMode FeedbackAppearanceSettings::getBackgroundMode() const
{
    // One lock covers the presence tests and the reads, so a setter on another thread cannot
    // change or remove a key between them.
    const juce::ScopedLock sl (properties->getLock());

    if (properties->containsKey ("backgroundMode"))
    {
        // A stored 1 gives dark and 2 gives black. A stored 0, any other number such as 7, and the
        // reader's fallback of 0 all give standard.
        switch (StoredValueReader::readInt (*properties, "backgroundMode", 0))
        {
            case 1:  return BackgroundMode::dark;
            case 2:  return BackgroundMode::black;
            default: return BackgroundMode::standard;
        }
    }

    // Reached only when the newer key is absent. The older switch, if present at all, means a
    // non-standard background: true for black, false for dark.
    if (properties->containsKey ("blackBackground"))
        return StoredValueReader::readBool (*properties, "blackBackground", false) ? BackgroundMode::black : BackgroundMode::dark;

    return BackgroundMode::standard;
}

void FeedbackAppearanceSettings::setBackgroundMode (BackgroundMode mode)
{
    const juce::ScopedLock sl (properties->getLock());
    // Stored as the enum's number, 0 to 2, which is exactly what the switch in getBackgroundMode
    // reads back.
    properties->setValue ("backgroundMode", (int) mode);
    properties->removeValue ("blackBackground");
    // Inside a ChangesTogether hold this write is put off until the outermost hold ends, as it is
    // for every setter here.
    properties->saveIfStillNeeded();
}

// Example: a stored 200 reads as 127 and a stored -3 reads as 0.
int FeedbackAppearanceSettings::getFeedbackPaletteVelocity() const { return readClamped ("feedbackPaletteVelocity", FactoryDefaults::getFeedbackPaletteVelocity(), 0, 127); }
void FeedbackAppearanceSettings::setFeedbackPaletteVelocity (int velocity) { storeClamped ("feedbackPaletteVelocity", velocity, 0, 127); }

int FeedbackAppearanceSettings::getOverallFeedbackIntensity() const { return readClamped ("overallFeedbackIntensity", FactoryDefaults::getOverallFeedbackIntensity(), 0, 100); }
void FeedbackAppearanceSettings::setOverallFeedbackIntensity (int percent) { storeClamped ("overallFeedbackIntensity", percent, 0, 100); }

int FeedbackAppearanceSettings::getHapticIntensity() const { return readClamped ("hapticIntensity", FactoryDefaults::getHapticIntensity(), 0, 100); }
void FeedbackAppearanceSettings::setHapticIntensity (int percent) { storeClamped ("hapticIntensity", percent, 0, 100); }

bool FeedbackAppearanceSettings::getHapticFeedbackEnabled() const { return StoredValueReader::readBool (*properties, "hapticFeedbackEnabled", FactoryDefaults::getHapticFeedbackEnabled()); }
void FeedbackAppearanceSettings::setHapticFeedbackEnabled (bool enabled) { storeBool ("hapticFeedbackEnabled", enabled); }

int FeedbackAppearanceSettings::getVisualFeedbackIntensity() const { return readClamped ("visualFeedbackIntensity", FactoryDefaults::getVisualFeedbackIntensity(), 0, 100); }
void FeedbackAppearanceSettings::setVisualFeedbackIntensity (int percent) { storeClamped ("visualFeedbackIntensity", percent, 0, 100); }

bool FeedbackAppearanceSettings::getVisualFeedbackEnabled() const { return StoredValueReader::readBool (*properties, "visualFeedbackEnabled", FactoryDefaults::getVisualFeedbackEnabled()); }
void FeedbackAppearanceSettings::setVisualFeedbackEnabled (bool enabled) { storeBool ("visualFeedbackEnabled", enabled); }

// Unlike the percentages, the length is kept between 10 and 100 milliseconds: a stored 0 reads as
// 10, and setVisualFeedbackLengthMs(5) stores 10.
int FeedbackAppearanceSettings::getVisualFeedbackLengthMs() const { return readClamped ("visualFeedbackLengthMs", FactoryDefaults::getVisualFeedbackLengthMs(), 10, 100); }
void FeedbackAppearanceSettings::setVisualFeedbackLengthMs (int milliseconds) { storeClamped ("visualFeedbackLengthMs", milliseconds, 10, 100); }

bool FeedbackAppearanceSettings::getVisualFeedbackButtons() const { return StoredValueReader::readBool (*properties, "visualFeedbackButtons", FactoryDefaults::getVisualFeedbackButtons()); }
void FeedbackAppearanceSettings::setVisualFeedbackButtons (bool enabled) { storeBool ("visualFeedbackButtons", enabled); }

bool FeedbackAppearanceSettings::getVisualFeedbackKnobs() const { return StoredValueReader::readBool (*properties, "visualFeedbackKnobs", FactoryDefaults::getVisualFeedbackKnobs()); }
void FeedbackAppearanceSettings::setVisualFeedbackKnobs (bool enabled) { storeBool ("visualFeedbackKnobs", enabled); }

bool FeedbackAppearanceSettings::getVisualFeedbackFaders() const { return StoredValueReader::readBool (*properties, "visualFeedbackFaders", FactoryDefaults::getVisualFeedbackFaders()); }
void FeedbackAppearanceSettings::setVisualFeedbackFaders (bool enabled) { storeBool ("visualFeedbackFaders", enabled); }

bool FeedbackAppearanceSettings::getVisualFeedbackBar() const { return StoredValueReader::readBool (*properties, "visualFeedbackBar", FactoryDefaults::getVisualFeedbackBar()); }
void FeedbackAppearanceSettings::setVisualFeedbackBar (bool enabled) { storeBool ("visualFeedbackBar", enabled); }

void FeedbackAppearanceSettings::reset()
{
    const juce::ScopedLock sl (properties->getLock());

    // Both background keys are in the list, so after a reset getBackgroundMode falls through to
    // standard. Any appearance key added later must be added here too, or reset will leave it
    // behind.
    for (auto* key : { "overallFeedbackIntensity", "feedbackPaletteVelocity", "hapticIntensity", "hapticFeedbackEnabled",
                       "visualFeedbackIntensity", "visualFeedbackEnabled", "visualFeedbackLengthMs", "visualFeedbackButtons",
                       "visualFeedbackKnobs", "visualFeedbackFaders", "visualFeedbackBar", "blackBackground", "backgroundMode" })
        properties->removeValue (key);

    properties->saveIfStillNeeded();
}

int FeedbackAppearanceSettings::readClamped (const juce::String& key, int factoryValue, int minimum, int maximum) const
{
    // The factory value is clamped too: the built-in fallback length of 0 reads as 10.
    return juce::jlimit (minimum, maximum, StoredValueReader::readInt (*properties, key, factoryValue));
}

void FeedbackAppearanceSettings::storeClamped (const juce::String& key, int value, int minimum, int maximum)
{
    // Clamped before storing, so this path never puts an out-of-range value in the file:
    // setHapticIntensity(-5) stores 0, and setFeedbackPaletteVelocity(300) stores 127.
    properties->setValue (key, juce::jlimit (minimum, maximum, value));
    properties->saveIfStillNeeded();
}

void FeedbackAppearanceSettings::storeBool (const juce::String& key, bool value)
{
    properties->setValue (key, value);
    properties->saveIfStillNeeded();
}
} // namespace corvanta::settings
