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

ManagedPropertiesFile::SaveResult ManagedPropertiesFile::saveIfStillNeeded()
{
    const juce::ScopedLock sl (getLock());

    if (heldWrites > 0 || ! needsToBeSaved())
        return SaveResult::saved;

    juce::String whyNotWritten;

    switch (storeFile.write (getAllProperties(), &whyNotWritten))
    {
        case SettingsStoreFile::WriteResult::written:
            setNeedsToBeSaved (false);
            acceptedValues = getAllProperties();
            setUnsavedReason ({});
            return SaveResult::saved;

        case SettingsStoreFile::WriteResult::notWritten:
            // Kept, in force and written by a later try: the file's trouble is not the change's.
            // Whoever made the change hears that it is not saved, and the window says so.
            acceptedValues = getAllProperties();
            setUnsavedReason (whyNotWritten.isNotEmpty() ? whyNotWritten : juce::String ("the file could not be written"));
            return SaveResult::notSaved;

        case SettingsStoreFile::WriteResult::tooLarge:
        case SettingsStoreFile::WriteResult::notReadable:
            break;
    }

    // Kept only in memory, the change would look made and be gone at the next start; so the
    // store says what it really holds, and the caller hears that nothing was kept.
    getAllProperties() = acceptedValues;
    setNeedsToBeSaved (unsavedReason.isNotEmpty());
    return SaveResult::refused;
}

juce::String ManagedPropertiesFile::getUnsavedReason() const
{
    const juce::ScopedLock sl (getLock());
    return unsavedReason;
}

void ManagedPropertiesFile::setUnsavedReason (const juce::String& reason)
{
    if (reason == unsavedReason)
        return;

    const auto wasUnsaved = unsavedReason.isNotEmpty();
    unsavedReason = reason;
    unsavedChangesBroadcaster.sendChangeMessage();

    if (reason.isEmpty())
        retryTimer.stopTimer();
    else if (! wasUnsaved)
        retryTimer.startTimer (retryIntervalMilliseconds);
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

ManagedPropertiesFile::SaveResult ManagedPropertiesFile::ChangesTogether::end()
{
    if (ended)
        return SaveResult::saved;

    ended = true;
    --store.heldWrites;
    return store.saveIfStillNeeded();
}
} // namespace corvanta::settings
