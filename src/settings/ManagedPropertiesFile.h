#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <initializer_list>
#include <utility>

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

    /** The numbered copy (from 1) beside a store under which an unreadable store is kept. */
    static juce::File getUnreadableCopyFile (const juce::File& store, int number);

    /** Runs before the framework reads the store. A store that is not a screened XML
        document with the root PROPERTIES is moved to the first free numbered copy beside it,
        so that nothing overwrites it and the framework never parses it. Returns the file
        the framework may load and save: the store, or no file at all (settings then live
        in memory only) when an unreadable store could not be moved.
    */
    static juce::File setAsideIfUnreadable (const juce::File& store);

    /** Writes the file when a change is still unsaved, under the store's lock. */
    void saveIfStillNeeded();

    /** Sets several values as one change, written to the file once: setting them one by one
        would write it after each, so a reader, or a program ended in between, would find some
        of them without the others. Values stored as given already change nothing. */
    void setValuesTogether (std::initializer_list<std::pair<const char*, juce::String>> keysAndValues);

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
