#include "ManagedPropertiesFile.h"

#include "core/XmlTextScreen.h"

#include <atomic>
#include <mutex>

namespace corvanta::settings
{
namespace
{
std::atomic<ManagedPropertiesFile*> theInstance { nullptr };
std::once_flag instanceCreation;
constexpr int maximumUnreadableCopies = 10000;

bool isReadableStore (const juce::File& store)
{
    juce::MemoryBlock content;

    if (! store.loadFileAsData (content))
        return false;

    const auto document = core::XmlTextScreen::parse (content.getData(), content.getSize());
    return document != nullptr && document->hasTagName ("PROPERTIES");
}
} // namespace

ManagedPropertiesFile::ManagedPropertiesFile()
    : juce::PropertiesFile (setAsideIfUnreadable (getSettingsFile()), makeOptions())
{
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

juce::File ManagedPropertiesFile::getUnreadableCopyFile (const juce::File& store, int number)
{
    return store.getSiblingFile (store.getFileName() + ".unreadable-" + juce::String (number));
}

juce::File ManagedPropertiesFile::setAsideIfUnreadable (const juce::File& store)
{
    // An unreadable store would be replaced by the first change, losing every setting the
    // user had; and a text the framework's parser cannot cope with must never reach it.
    if (! store.exists() || isReadableStore (store))
        return store;

    // Every earlier copy stays: each unreadable start keeps its own.
    for (int number = 1; number <= maximumUnreadableCopies; ++number)
    {
        const auto copy = getUnreadableCopyFile (store, number);

        if (copy.exists())
            continue;

        if (store.moveFileTo (copy))
            return store;

        break;
    }

    return {};
}

void ManagedPropertiesFile::saveIfStillNeeded()
{
    const juce::ScopedLock sl (getLock());
    saveIfNeeded();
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
    juce::PropertiesFile::propertyChanged();
}
} // namespace corvanta::settings
