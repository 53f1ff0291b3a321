#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace corvanta::settings
{
/** The one per-user settings store of the process: the framework's XML properties file,
    written to disk at once on every change.

    It lies at <application data>/Halvorn Sonic/Corvanta/Corvanta.settings on every platform.
*/
class ManagedPropertiesFile final : public juce::PropertiesFile,
                                    public juce::DeletedAtShutdown
{
public:
    ~ManagedPropertiesFile() override;

    /** The store, created on first use; never null while the program runs. */
    static ManagedPropertiesFile* getInstance();

    static juce::PropertiesFile::Options makeOptions();

    /** Where the store lives: the user's application-data folder / "Halvorn Sonic/Corvanta". */
    static juce::File getSettingsFile();

    /** Where an existing file that could not be read is kept before anything overwrites it. */
    static juce::File getUnreadableCopyFile();

    /** Writes the file when a change is still unsaved, under the store's lock. */
    void saveIfStillNeeded();

    /** Grows with every change to any stored value (clearing included), so that what is derived
        from the values can tell, without reading them, that it is out of date. */
    juce::uint64 getChangeCount() const noexcept { return changeCount.load(); }

protected:
    void propertyChanged() override;

private:
    ManagedPropertiesFile();

    std::atomic<juce::uint64> changeCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManagedPropertiesFile)
};
} // namespace corvanta::settings
