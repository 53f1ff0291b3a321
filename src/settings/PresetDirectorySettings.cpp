/*
 * Remembers the last load and save folders as absolute paths in the shared store. It always hands
 * back a folder to start from: when the stored one is gone, it falls back to a default folder
 * under the user's Documents, created when needed.
 */
#include "PresetDirectorySettings.h"

namespace corvanta::settings
{
PresetDirectorySettings::PresetDirectorySettings() : properties (ManagedPropertiesFile::getInstance()) {}

juce::File PresetDirectorySettings::getPresetLoadDirectory() const { return resolveDirectory ("presetLoadDirectory"); }
juce::File PresetDirectorySettings::getPresetSaveDirectory() const { return resolveDirectory ("presetSaveDirectory"); }

void PresetDirectorySettings::setPresetLoadDirectory (const juce::File& folder) { storeDirectory ("presetLoadDirectory", folder); }
void PresetDirectorySettings::setPresetSaveDirectory (const juce::File& folder) { storeDirectory ("presetSaveDirectory", folder); }

juce::File PresetDirectorySettings::getDefaultDirectory()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // Without a Documents folder the child path would land at the file-system root.
    if (documents.getFullPathName().isEmpty())
        return documents;

    const auto folder = documents.getChildFile ("Halvorn Sonic").getChildFile ("Corvanta");

    if (folder.isDirectory() || folder.createDirectory().wasOk())
        return folder;

    return documents;
}

juce::File PresetDirectorySettings::resolveDirectory (const juce::String& key) const
{
    const auto path = properties->getValue (key).trim();

    // A relative path such as "presets", an empty or whitespace-only value, or a folder deleted
    // since it was stored all give the default folder. The stored value itself is left unchanged.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
    {
        const juce::File folder (path);

        if (folder.isDirectory())
            return folder;
    }

    return getDefaultDirectory();
}

void PresetDirectorySettings::storeDirectory (const juce::String& key, const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    // Both checks run before the store is touched. A path one character over maximumPathLength, or
    // a file rather than a folder, leaves the previous value in place.
    if (path.length() > maximumPathLength || ! folder.isDirectory())
        return;

    properties->setValue (key, path);
    properties->saveIfStillNeeded();
}
} // namespace corvanta::settings
