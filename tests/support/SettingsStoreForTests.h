#pragma once

#include "settings/ManagedPropertiesFile.h"

namespace corvanta::test
{
/** Empties the process's settings store (and its file), as on a fresh installation. */
inline void clearSettingsStore()
{
    auto* store = settings::ManagedPropertiesFile::getInstance();
    store->clear();
    store->saveIfStillNeeded();
}

/** The bytes of the store's file as they are on disk now. */
inline juce::MemoryBlock readSettingsFileBytes()
{
    juce::MemoryBlock bytes;
    settings::ManagedPropertiesFile::getSettingsFile().loadFileAsData (bytes);
    return bytes;
}

inline juce::String storedValue (const juce::String& key)
{
    return settings::ManagedPropertiesFile::getInstance()->getValue (key);
}

inline bool isStored (const juce::String& key)
{
    return settings::ManagedPropertiesFile::getInstance()->containsKey (key);
}

inline void storeValue (const juce::String& key, const juce::String& value)
{
    auto* store = settings::ManagedPropertiesFile::getInstance();
    store->setValue (key, value);
    store->saveIfStillNeeded();
}
} // namespace corvanta::test
