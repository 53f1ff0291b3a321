#pragma once

#include "ManagedPropertiesFile.h"

namespace corvanta::settings
{
/** The folders last used to load and to save settings files. */
class PresetDirectorySettings
{
public:
    PresetDirectorySettings();

    juce::File getPresetLoadDirectory() const;
    juce::File getPresetSaveDirectory() const;

    /** Stores the folder only when it exists; anything else leaves the store untouched. */
    void setPresetLoadDirectory (const juce::File& folder);
    void setPresetSaveDirectory (const juce::File& folder);

    /** Documents/Halvorn Sonic/Corvanta, created on demand; Documents itself when that fails. */
    static juce::File getDefaultDirectory();

private:
    juce::File resolveDirectory (const juce::String& key) const;
    void storeDirectory (const juce::String& key, const juce::File& folder);

    ManagedPropertiesFile* properties;
};
} // namespace corvanta::settings
