#pragma once

#include "SettingsStoreFile.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <initializer_list>
#include <utility>

namespace corvanta::settings
{
/** The one per-user settings store of the process: the framework's properties set, read
    from its file at start and written to it at once on every change.

    It lies at <application data>/Halvorn Sonic/Corvanta/Corvanta.settings on every platform.
    The framework's own reading and writing of the file take the square of the number of
    values, so the file is read and written by a SettingsStoreFile, and the framework's
    part of the store is given no file of its own.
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

    /** The store's file (the framework's version of this call knows no file: see above). */
    juce::File getFile() const { return storeFile.getFile(); }

    /** Writes the file when a change is still unsaved, under the store's lock. A file that
        could not be written is tried again on the next change and at the end. Changes that
        would make the file larger than its loader reads (SettingsStoreFile::maximumSize), or
        a file its loader would refuse, are refused instead: they are undone, the store holding
        again the values it held before them, and the result is false.
    */
    bool saveIfStillNeeded();

    /** Sets several values as one change, written to the file once: setting them one by one
        would write it after each, so a reader, or a program ended in between, would find some
        of them without the others. Values stored as given already change nothing. */
    void setValuesTogether (std::initializer_list<std::pair<const char*, juce::String>> keysAndValues);

    /** While one lives it holds the store's lock, and the changes made meanwhile reach the
        file in one write when the outermost one ends: all of them, or, when the store refuses
        them as too large, none. */
    class ChangesTogether
    {
    public:
        explicit ChangesTogether (ManagedPropertiesFile& storeToHold);

        /** Ends the hold, unless end() already did. */
        ~ChangesTogether();

        /** Ends the hold, the lock still held. False when this is the outermost hold and the
            store refused its changes (see saveIfStillNeeded); an inner one leaves the
            decision to the outermost and returns true. */
        bool end();

    private:
        ManagedPropertiesFile& store;
        const juce::ScopedLock lock;
        bool ended = false;

        JUCE_DECLARE_NON_COPYABLE (ChangesTogether)
    };

    /** Grows with every change to any stored value (clearing included), so that what is derived
        from the values can tell, without reading them, that it is out of date. */
    juce::uint64 getChangeCount() const noexcept { return changeCount.load(); }

protected:
    void propertyChanged() override;

private:
    ManagedPropertiesFile();

    SettingsStoreFile storeFile;
    int heldWrites = 0; // under the store's lock

    // The values as they were after the last change the store accepted, which a refused change
    // is undone to, and whether they are on disk. Under the store's lock.
    juce::StringPairArray acceptedValues;
    bool acceptedValuesWritten = true;
    std::atomic<juce::uint64> changeCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManagedPropertiesFile)
};
} // namespace corvanta::settings
