#include "ManagedPropertiesFile.h"

#include <atomic>
#include <mutex>

namespace corvanta::settings
{
namespace
{
std::atomic<ManagedPropertiesFile*> theInstance { nullptr };
std::once_flag instanceCreation;
} // namespace

ManagedPropertiesFile::ManagedPropertiesFile()
    : juce::PropertiesFile (juce::File(), makeOptions()),
      storeFile (getSettingsFile())
{
    storeFile.load (getAllProperties());
    acceptedValues = getAllProperties();
}

ManagedPropertiesFile::~ManagedPropertiesFile()
{
    saveIfStillNeeded();
}

ManagedPropertiesFile* ManagedPropertiesFile::getInstance()
{
    std::call_once (instanceCreation, [] { theInstance = new ManagedPropertiesFile(); });
    return theInstance.load();
}

juce::PropertiesFile::Options ManagedPropertiesFile::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Corvanta";
    options.filenameSuffix = ".settings";
    options.folderName = "Halvorn Sonic/Corvanta";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File ManagedPropertiesFile::getSettingsFile()
{
    // Built by hand: the framework's own choice on Linux would put the folder straight under HOME.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Halvorn Sonic")
        .getChildFile ("Corvanta")
        .getChildFile ("Corvanta.settings");
}

bool ManagedPropertiesFile::saveIfStillNeeded()
{
    const juce::ScopedLock sl (getLock());

    if (heldWrites > 0 || ! needsToBeSaved())
        return true;

    switch (storeFile.write (getAllProperties()))
    {
        case SettingsStoreFile::WriteResult::written:
            setNeedsToBeSaved (false);
            acceptedValues = getAllProperties();
            acceptedValuesWritten = true;
            return true;

        case SettingsStoreFile::WriteResult::notWritten:
            // Kept, and written by a later try: the file's trouble is not the change's.
            acceptedValues = getAllProperties();
            acceptedValuesWritten = false;
            return true;

        case SettingsStoreFile::WriteResult::tooLarge:
        case SettingsStoreFile::WriteResult::notReadable:
            break;
    }

    // Kept only in memory, the change would look made and be gone at the next start; so the
    // store says what it really holds, and the caller hears that nothing was kept.
    getAllProperties() = acceptedValues;
    setNeedsToBeSaved (! acceptedValuesWritten);
    return false;
}

void ManagedPropertiesFile::setValuesTogether (std::initializer_list<std::pair<const char*, juce::String>> keysAndValues)
{
    const juce::ScopedLock sl (getLock());
    auto& values = getAllProperties();
    bool changed = false;

    for (const auto& [key, value] : keysAndValues)
    {
        if (! values.containsKey (key) || values[key] != value)
        {
            values.set (key, value);
            changed = true;
        }
    }

    if (changed)
        propertyChanged();
}

void ManagedPropertiesFile::propertyChanged()
{
    ++changeCount;

    // The framework's part sends the change message and marks the file as behind; with no
    // file of its own it writes nothing.
    juce::PropertiesFile::propertyChanged();
    saveIfStillNeeded();
}

ManagedPropertiesFile::ChangesTogether::ChangesTogether (ManagedPropertiesFile& storeToHold)
    : store (storeToHold),
      lock (storeToHold.getLock())
{
    ++store.heldWrites;
}

ManagedPropertiesFile::ChangesTogether::~ChangesTogether()
{
    end();
}

bool ManagedPropertiesFile::ChangesTogether::end()
{
    if (ended)
        return true;

    ended = true;
    --store.heldWrites;
    return store.saveIfStillNeeded();
}
} // namespace corvanta::settings
