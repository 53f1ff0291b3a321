#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvanta::platform
{
/** The system calls by which new content is written beside the target and then takes its
    place. The program uses systemFileReplacementSteps; a test passes its own to see the order of
    the calls, or a failure that a real file system gives only rarely.

    A step that fails says why in its result's message, in words that finish a sentence such as
    "The file could not be written: …", for example "the disk is full".
*/
struct FileReplacementSteps
{
    /** Creates the file (or empties the one of that name), writes every byte to it and syncs it
        to the disk. It succeeds only when the system took every byte: a disk that fills up
        part-way through a write takes what fits and reports nothing, so the rest is written
        again until the system either takes it or says why it will not.
    */
    std::function<juce::Result (const juce::File& file, const void* data, size_t size)> writeAndSync;

    /** Puts the temporary file in the target's place; fails unless the target now holds its
        content. On Windows an existing target is renamed to backup on the way (ReplaceFile),
        so that a failure halfway never loses it; on POSIX the rename replaces it in one step
        and backup stays unused.
    */
    std::function<juce::Result (const juce::File& temporary, const juce::File& target, const juce::File& backup)> moveOver;

    /** Makes a rename in the folder survive a power cut: a file's own data is synced when it is
        written, but the folder entry that names it is not. Fails when the system reports that
        the folder could not be written. */
    std::function<juce::Result (const juce::File& folder)> syncFolder;

    /** Waits between two attempts: another program (a virus scanner, a backup tool) may hold
        the target for a moment. */
    std::function<void()> pauseBeforeRetry;
};

/** The steps of the system the program runs on. */
FileReplacementSteps systemFileReplacementSteps();

/** What is done with the files beside the target when every attempt to replace it failed. */
enum class AfterFailedReplacement
{
    removeLeftovers, // the target is in place, or never was: the temporary file and any backup are spare copies
    restoreBackup,   // the target was renamed to the backup on the way: rename it back first
    keepEverything   // the target is gone: the temporary file may be the only copy left
};

/** The decision for the files found after a failed replacement. While a target that existed
    before is missing, nothing beside it is deleted: the temporary file may be the only copy. */
AfterFailedReplacement decideAfterFailedReplacement (bool targetExisted, bool targetExists, bool backupExists);

/** Replaces the target's content with the bytes: writes every one of them to a temporary file
    beside it and syncs it, moves it over the target (a few attempts a short while apart), then
    syncs the folder. When any step fails, the result says why (see FileReplacementSteps); the
    target then holds its earlier content (or none, when there was none) and no partly written
    file is left beside it, unless the system lost the target halfway, in which case the bytes
    stay in the temporary file beside it instead of being deleted.
*/
juce::Result replaceFileContent (const juce::File& target, const void* data, size_t size,
                                 const FileReplacementSteps& steps = systemFileReplacementSteps());
} // namespace corvanta::platform
