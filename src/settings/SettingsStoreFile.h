#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::settings
{
/** The file behind the settings store, in the framework's XML properties format: the root
    PROPERTIES, one VALUE element per key with the key's name and its text value.

    It is read once, at start, in time proportional to its size; the framework's own reading
    looks every key up among those read before it, which takes the square of their number.
    A store that is not readable (larger than maximumSize, not a screened XML document with
    the root PROPERTIES, or a file that cannot be read at all) is moved to the first free
    numbered copy beside it, so that nothing overwrites it. When it cannot be moved either
    (a folder that refuses renames, a file another program holds), it stays in place, and
    every write tries again to move it before writing the store.
*/
class SettingsStoreFile
{
public:
    /** Real stores hold a few kilobytes. The largest the program writes has all 73 factory
        and 256 custom controls changed, every identifier at its 160 characters, every name at
        its 96, and every other text at its bound (device identifiers 1024 characters, folders
        4096). In ASCII letters that is about 300 KB; in the characters the file spells
        longest, as ten-byte references ("&#1114109;" for U+10FFFD), it is 1,432,114 bytes,
        most of it identifiers, each written twice: as a key and in the identifier list.
        Two megabytes is beyond that, yet small enough to be read at start, and written whole
        after each change, in a fraction of a second. write refuses anything larger, so the
        loader never sets aside a store the program wrote.
    */
    static constexpr juce::int64 maximumSize = 2 * 1024 * 1024;

    enum class WriteResult
    {
        written,
        notWritten, // the file could not be written, or an unreadable store could not be moved
        tooLarge,   // nothing written: the file would have been larger than maximumSize
        notReadable // nothing written: the loader would have refused the file
    };

    explicit SettingsStoreFile (const juce::File& storeFile);

    const juce::File& getFile() const noexcept { return file; }

    /** Empties values, then reads the store's values into them when it is readable, or moves
        an unreadable store aside. */
    void load (juce::StringPairArray& values);

    /** Writes every value through a temporary file that then replaces the store. A code point
        that XML allows in no form (a control character other than tab, line feed and carriage
        return, U+FFFE, U+FFFF, or one that is no valid Unicode) is written as U+FFFD. Nothing
        is written when the file would be larger than maximumSize or would not pass the loader,
        when it cannot be written, or when an unreadable store is still in place and still
        cannot be moved. For notWritten, a given whyNotWritten receives the reason in words
        that finish a sentence ("the disk is full").
    */
    WriteResult write (const juce::StringPairArray& values, juce::String* whyNotWritten = nullptr);

    /** True while an unreadable store that could not be moved lies where the store belongs. */
    bool hasUnreadableStoreInPlace() const noexcept { return unreadableStoreInPlace; }

    /** The numbered copy (from 1) beside a store under which an unreadable store is kept. */
    static juce::File getUnreadableCopyFile (const juce::File& store, int number);

    /** The values of a readable store, each key once (the last of a repeated key wins), in
        the order of their keys; false, leaving values as they were, for an unreadable one.
    */
    static bool readValues (const juce::File& store, juce::StringPairArray& values);

private:
    bool setAside() const;

    juce::File file;
    bool unreadableStoreInPlace = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsStoreFile)
};
} // namespace corvanta::settings
