#pragma once

#include "ControlDefinition.h"

#include <vector>

namespace corvanta::settings
{
/** The default control list and feedback appearance, read once from the embedded factory
    settings file. The built-in values below stay in force when that file cannot be read.
*/
struct FactoryDefaults
{
    /** The built-in fallbacks and no controls. */
    FactoryDefaults();

    std::vector<ControlDefinition> controls;
    int feedbackPaletteVelocity = 127;
    int overallFeedbackIntensity = 100;
    int hapticIntensity = 100;
    bool hapticFeedbackEnabled = true;
    int visualFeedbackIntensity = 0;
    bool visualFeedbackEnabled = false;
    int visualFeedbackLengthMs = 0;
    bool visualFeedbackButtons = false;
    bool visualFeedbackKnobs = false;
    bool visualFeedbackFaders = false;
    bool visualFeedbackBar = false;

    /** The one record of the process, built from the embedded file on first use from any thread. */
    static const FactoryDefaults& get();

    /** Builds a record from the embedded file "Tomber_corvanta". */
    static FactoryDefaults load();

    /** Builds a record from the bytes of a factory settings file; the fallbacks for whatever
        is missing or unreadable in it. */
    static FactoryDefaults parse (const char* data, size_t size);

    static std::vector<ControlDefinition> getControls();

    /** The factory control of exactly this identifier, or a default one with the fallback name. */
    static ControlDefinition getControl (const juce::String& identifier, const juce::String& fallbackName);

    /** True when the factory list has a control of exactly this identifier. */
    static bool isFactoryControl (const juce::String& identifier);

    static int getFeedbackPaletteVelocity();
    static int getOverallFeedbackIntensity();
    static int getHapticIntensity();
    static bool getHapticFeedbackEnabled();
    static int getVisualFeedbackIntensity();
    static bool getVisualFeedbackEnabled();
    static int getVisualFeedbackLengthMs();
    static bool getVisualFeedbackButtons();
    static bool getVisualFeedbackKnobs();
    static bool getVisualFeedbackFaders();
    static bool getVisualFeedbackBar();
};
} // namespace corvanta::settings
