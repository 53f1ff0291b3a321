#include "ManagedPropertiesFile.h"

#include <atomic>
#include <mutex>

namespace corvanta::settings
{
namespace
{
std::atomic<ManagedPropertiesFile*> theInstance { nullptr };
std::once_flag instanceCreation;

juce::File keepUnreadableFileAside()
{
    // Runs before the framework reads the file: an existing file that it then fails to read
    // would be replaced by the first change, losing every setting the user had.
    auto file = ManagedPropertiesFile::getSettingsFile();

    if (! file.existsAsFile())
        return file;

    const auto readable = [&file]
    {
        juce::FileInputStream in (file);

        if (in.failedToOpen())
            return false;

        auto xml = juce::parseXML (in.readEntireStreamAsString());
        return xml != nullptr && xml->hasTagName ("PROPERTIES");
    }();

    if (! readable)
    {
        auto copy = ManagedPropertiesFile::getUnreadableCopyFile();
        copy.deleteFile();
        file.copyFileTo (copy);
    }

    return file;
}
} // namespace

ManagedPropertiesFile::ManagedPropertiesFile()
    : juce::PropertiesFile (keepUnreadableFileAside(), makeOptions())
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

juce::File ManagedPropertiesFile::getUnreadableCopyFile()
{
    return getSettingsFile().getSiblingFile ("Corvanta.settings.unreadable");
}

void ManagedPropertiesFile::saveIfStillNeeded()
{
    const juce::ScopedLock sl (getLock());
    saveIfNeeded();
}

void ManagedPropertiesFile::propertyChanged()
{
    ++changeCount;
    juce::PropertiesFile::propertyChanged();
}
} // namespace corvanta::settings
