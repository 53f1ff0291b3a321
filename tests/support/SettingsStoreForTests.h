#pragma once

#include "settings/ManagedPropertiesFile.h"
#include "settings/SettingsStoreFile.h"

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

/** The key of the value fillSettingsStore stores. */
inline const char* const fillerKey = "another.program.filler";

/** Stores one long value, as another program might have left, so that the store's file ends
    up exactly room bytes below the size the store may write. Returns that file's size. */
inline juce::int64 fillSettingsStore (int room)
{
    storeValue (fillerKey, {});
    const auto withoutFiller = settings::ManagedPropertiesFile::getSettingsFile().getSize();
    storeValue (fillerKey, juce::String::repeatedString ("x", (int) (settings::SettingsStoreFile::maximumSize - room - withoutFiller)));
    return settings::ManagedPropertiesFile::getSettingsFile().getSize();
}
} // namespace corvanta::test
