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

    /** What became of the changes the store holds after a save. */
    enum class SaveResult
    {
        saved,    // every change the store accepted is in the file (inside a ChangesTogether: the outermost one decides)
        notSaved, // the change holds, but the file could not be written: getUnsavedReason says why,
                  // and the store writes it by itself as soon as it can
        refused   // the change is undone: the file would have been larger than its loader reads, or unreadable
    };

    /** Writes the file when a change is still unsaved, under the store's lock. A file that
        could not be written is tried again every retryIntervalMilliseconds, on the next change
        and at the end. Changes that would make the file larger than its loader reads
        (SettingsStoreFile::maximumSize), or a file its loader would refuse, are refused instead:
        they are undone, the store holding again the values it held before them.
    */
    SaveResult saveIfStillNeeded();

    /** How long the store waits before it tries again to write a file it could not write. */
    static constexpr int retryIntervalMilliseconds = 3000;

    /** Why the changes the store holds are not all in its file, in words that finish a sentence
        ("the disk is full"); empty while every one is. */
    juce::String getUnsavedReason() const;

    /** The listener hears, on the message thread and some time after, whenever
        getUnsavedReason may have changed. */
    void addUnsavedChangesListener (juce::ChangeListener* listener) { unsavedChangesBroadcaster.addChangeListener (listener); }
    void removeUnsavedChangesListener (juce::ChangeListener* listener) { unsavedChangesBroadcaster.removeChangeListener (listener); }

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

        /** Ends the hold, the lock still held, and says what became of the changes (see
            saveIfStillNeeded). An inner hold leaves the decision to the outermost and
            returns saved. */
        SaveResult end();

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

    /** Tries again, on the message thread, to write what the store could not. */
    class RetryTimer final : public juce::Timer
    {
    public:
        explicit RetryTimer (ManagedPropertiesFile& storeToWrite) : store (storeToWrite) {}
        void timerCallback() override { store.saveIfStillNeeded(); }

    private:
        ManagedPropertiesFile& store;
    };

    /** Keeps the reason, tells the listeners when it changed, and runs the retries while there is one. */
    void setUnsavedReason (const juce::String& reason);

    SettingsStoreFile storeFile;
    int heldWrites = 0; // under the store's lock

    // The values as they were after the last change the store accepted, which a refused change
    // is undone to, and why they are not on disk (empty when they are). Under the store's lock.
    juce::StringPairArray acceptedValues;
    juce::String unsavedReason;
    std::atomic<juce::uint64> changeCount { 0 };

    juce::ChangeBroadcaster unsavedChangesBroadcaster;
    RetryTimer retryTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManagedPropertiesFile)
};
} // namespace corvanta::settings
