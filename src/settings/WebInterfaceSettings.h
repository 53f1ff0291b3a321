#pragma once

#include "ManagedPropertiesFile.h"

namespace corvanta::settings
{
/** How the control page uses the screen. */
enum class WebLayoutMode
{
    fit = 0, // a fixed 16:10 page
    fill = 1 // stretched over the whole screen
};

/** "fill" for fill, "fit" for every other value. */
juce::String webLayoutModeToString (WebLayoutMode mode);

/** The exact texts "fit" and "fill" give their mode and true; any other text gives false. */
bool parseWebLayoutMode (const juce::String& text, WebLayoutMode& mode);

/** The control page's own options: slow faders, momentum, edit mode, layout and the arranger
    browsers shown in its three browser panels.
*/
class WebInterfaceSettings
{
public:
    WebInterfaceSettings();

    bool getSlowFaders() const;
    void setSlowFaders (bool enabled);

    bool getMomentum() const;
    void setMomentum (bool enabled);

    bool getEditMode() const;
    void setEditMode (bool enabled);

    WebLayoutMode getLayoutMode() const;
    void setLayoutMode (WebLayoutMode mode);

    /** The stored browser names, or the default list when they are not a valid assignment. */
    juce::StringArray getPanelAssignments() const;

    /** Stores a valid list; anything else removes the stored one, so the default applies. */
    void setPanelAssignments (const juce::StringArray& browsers);

    /** Exactly three names, each one of TomberFileBrowsers as written. */
    static bool isValidPanelAssignment (const juce::StringArray& browsers);

    /** "styles", "presets", "styles". */
    static juce::StringArray getDefaultPanelAssignments();

    /** Removes every page key, so every getter gives its default. */
    void reset();

private:
    void storeBool (const juce::String& key, bool value);

    ManagedPropertiesFile* properties;
};
} // namespace corvanta::settings
