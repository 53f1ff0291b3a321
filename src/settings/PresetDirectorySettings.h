#pragma once

#include "ManagedPropertiesFile.h"

namespace corvanta::settings
{
/** The folders last used to load and to save settings files. */
class PresetDirectorySettings
{
public:
    /** The longest full path stored, in characters: Linux's own limit (4096 bytes), beyond
        those of macOS and of Windows without long paths. */
    static constexpr int maximumPathLength = 4096;

    PresetDirectorySettings();

    juce::File getPresetLoadDirectory() const;
    juce::File getPresetSaveDirectory() const;

    /** Stores the folder only when it exists and its path is at most maximumPathLength
        characters long; anything else leaves the store untouched. */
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
