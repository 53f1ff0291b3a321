#pragma once

#include "ControlDefinition.h"
#include "ManagedPropertiesFile.h"

#include <functional>
#include <vector>

namespace corvanta::settings
{
/** The user's changes to the web controls, kept in the settings store as one JSON text per
    changed control plus the list of changed identifiers, and merged over the factory list.

    Every operation that reads or rewrites the identifier list holds the store's lock for its
    whole length, so writers on connection threads and the message thread never lose each
    other's identifiers and a reader never sees a half-replaced set.

    Every accepted write also moves the process's one revision of the controls on by one, and
    then has the store send a change message, so that whoever shows the controls elsewhere
    (the open pages) can tell they changed, whichever facade, thread or path wrote them.
*/
class WebControlSettings
{
public:
    enum class StoreResult
    {
        stored,
        storedNotSaved,     // stored and in force, but the settings file could not be written
                            // (ManagedPropertiesFile::getUnsavedReason); the store writes it when it can
        unusableIdentifier, // nothing stored: see isUsableIdentifier
        tooManyControls,    // nothing stored: the limit of custom controls is reached
        nameTooLong,        // nothing stored: a name is longer than maximumNameLength
        storeFull           // nothing stored: the settings store refused to grow that large
    };

    /** The most identifiers outside the factory list that the store keeps. */
    static constexpr int maximumCustomControls = 256;
    static constexpr int maximumIdentifierLength = 160;

    /** The longest name, trimmed, in characters: the page's name field takes at most 96 UTF-16
        units, so every name the page can give is within it. With the limits above it keeps the
        store within its size limit (SettingsStoreFile::maximumSize).
    */
    static constexpr int maximumNameLength = 96;

    WebControlSettings();

    /** "webControl." followed by the identifier, unchanged. */
    static juce::String keyForControl (const juce::String& identifier);

    /** False when the identifier, once trimmed, is empty, longer than 160 characters, holds a ",",
        a control character or a character XML allows in no form (U+FFFE, U+FFFF), or starts with
        "<". Such an identifier would break the comma-joined list, be written into the store's file
        as XML rather than as text, or be read back from it as another identifier.
    */
    static bool isUsableIdentifier (const juce::String& identifier);

    /** How many distinct usable identifiers outside the factory list the controls hold. */
    static int countCustomIdentifiers (const std::vector<ControlDefinition>& controls);

    /** Normalises the definition and stores it as a changed control. When stored (saved or
        not) and a revision is given, it receives the revision that this write made. */
    StoreResult storeControl (const ControlDefinition& definition, juce::uint64* revisionMade = nullptr);

    /** The factory definition (or a default one with the fallback name) with the stored changes laid over it. */
    ControlDefinition loadControl (const juce::String& identifier, const juce::String& fallbackName) const;

    /** Forgets the changes to one control, which then reads as its factory definition again.
        Does nothing for an unusable identifier, or when the store refuses the write; when
        stored (saved or not), a given revision receives the revision that this write made.
    */
    StoreResult removeControl (const juce::String& identifier, juce::uint64* revisionMade = nullptr);

    /** Makes the given controls the whole set of changed controls, atomically. Refuses the whole
        list, changing nothing, when it holds more custom controls than the limit or a name longer
        than maximumNameLength, or when the store refuses it; definitions with unusable identifiers
        are left out. Inside a ManagedPropertiesFile::ChangesTogether the store decides only when
        that ends.
    */
    StoreResult replaceControls (const std::vector<ControlDefinition>& controls);

    /** The factory list with every stored control merged in, then the stored controls it lacks. */
    std::vector<ControlDefinition> getControls() const;

    void clearStoredControls();

    /** The revision of the controls: one more after each accepted write (store, remove,
        replace, clear), even one that leaves the stored text as it was, so that a page can tell
        its own write from one that came in between; never moved by a read or a refused write.
        Shared by every facade of the process. It begins at the time of its first use in
        milliseconds, so that a page that outlives the program finds the next run's
        revisions above every one it knew.
    */
    static juce::uint64 getRevision() noexcept;

    /** The listener hears, on the message thread and some time after, of every change of the
        settings store and every write of the controls; comparing getRevision with the one it
        last saw tells it whether the controls changed. Message thread only. */
    void addChangeListener (juce::ChangeListener* listener);
    void removeChangeListener (juce::ChangeListener* listener);

    /** Why the store's file does not hold every stored change (ManagedPropertiesFile::getUnsavedReason); empty when it does. */
    juce::String getUnsavedReason() const { return properties->getUnsavedReason(); }

    /** Grows whenever the settings store changed, the controls among it: what was derived from
        getControls() is out of date once this differs from its value at that time. */
    juce::uint64 getChangeCount() const noexcept { return properties->getChangeCount(); }

private:
    juce::StringArray readIdentifierList() const;
    void writeControl (const ControlDefinition& normalisedDefinition, juce::StringArray& identifiers);

    /** Removes every stored control and the list; expects the store's lock and its writes to be held
        (ManagedPropertiesFile::ChangesTogether), so that the file is written once the new set is in. */
    void removeStoredControls();

    /** Makes the changes as one write of the store; when they were made and the store took
        them (whether or not its file could be written), the revision moves on (reported through
        revisionMade when given) and listeners are told once the lock is let go. A result other
        than stored from makeChanges ends the write with that result. */
    StoreResult writeTogether (const std::function<StoreResult()>& makeChanges, juce::uint64* revisionMade = nullptr);

    /** Moves the revision on; called under the store's lock at the end of each accepted write,
        so that revisions follow the order of the writes. */
    static juce::uint64 advanceRevision() noexcept;

    /** Tells the store's listeners, after the revision has moved: a change message sent by the
        write itself may have been delivered before the revision moved. */
    void announceWrite();

    ManagedPropertiesFile* properties;
};
} // namespace corvanta::settings
