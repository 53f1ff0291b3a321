#pragma once

#include "ManagedPropertiesFile.h"

namespace corvanta::settings
{
/** The shade behind the control page. */
enum class BackgroundMode
{
    standard = 0,
    dark = 1,
    black = 2
};

/** The exact texts "standard", "dark" and "black" give their mode and true; any other text gives false. */
bool parseBackgroundMode (const juce::String& text, BackgroundMode& mode);

/** "dark", "black", or "standard" for every other value. */
juce::String backgroundModeToString (BackgroundMode mode);

/** The page background and the feedback palette, colour, haptic and visual settings. Getters fall
    back to the factory values and clamp; setters clamp, store and save at once.
*/
class FeedbackAppearanceSettings
{
public:
    FeedbackAppearanceSettings();

    BackgroundMode getBackgroundMode() const;
    /** Also forgets the older black-background switch, so the new choice is the only one stored. */
    void setBackgroundMode (BackgroundMode mode);

    int getFeedbackPaletteVelocity() const;
    void setFeedbackPaletteVelocity (int velocity);

    int getOverallFeedbackIntensity() const;
    void setOverallFeedbackIntensity (int percent);

    int getHapticIntensity() const;
    void setHapticIntensity (int percent);

    bool getHapticFeedbackEnabled() const;
    void setHapticFeedbackEnabled (bool enabled);

    int getVisualFeedbackIntensity() const;
    void setVisualFeedbackIntensity (int percent);

    bool getVisualFeedbackEnabled() const;
    void setVisualFeedbackEnabled (bool enabled);

    int getVisualFeedbackLengthMs() const;
    void setVisualFeedbackLengthMs (int milliseconds);

    bool getVisualFeedbackButtons() const;
    void setVisualFeedbackButtons (bool enabled);

    bool getVisualFeedbackKnobs() const;
    void setVisualFeedbackKnobs (bool enabled);

    bool getVisualFeedbackFaders() const;
    void setVisualFeedbackFaders (bool enabled);

    bool getVisualFeedbackBar() const;
    void setVisualFeedbackBar (bool enabled);

    /** Removes every appearance key, so every getter gives its factory value and the background is standard. */
    void reset();

private:
    int readClamped (const juce::String& key, int factoryValue, int minimum, int maximum) const;
    void storeClamped (const juce::String& key, int value, int minimum, int maximum);
    void storeBool (const juce::String& key, bool value);

    ManagedPropertiesFile* properties;
};
} // namespace corvanta::settings
