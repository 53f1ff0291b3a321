#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvanta::platform
{
/** The system calls by which a written temporary file takes the target's place. The program
    uses systemFileReplacementSteps; a test passes its own to see the order of the calls, or a
    failure that a real file system gives only rarely.
*/
struct FileReplacementSteps
{
    /** Puts the temporary file in the target's place; true when the target now holds its
        content. On Windows an existing target is renamed to backup on the way (ReplaceFile),
        so that a failure halfway never loses it; on POSIX the rename replaces it in one step
        and backup stays unused.
    */
    std::function<bool (const juce::File& temporary, const juce::File& target, const juce::File& backup)> moveOver;

    /** Makes a rename in the folder survive a power cut: a file's own data is synced when it is
        written, but the folder entry that names it is not. False when the system reports that
        the folder could not be written. */
    std::function<bool (const juce::File& folder)> syncFolder;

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

/** Replaces the target's content with the bytes: writes them to a temporary file beside it
    and syncs it, moves it over the target (a few attempts a short while apart), then syncs
    the folder. False when any step fails; the target then holds its earlier content (or none,
    when there was none), unless the system lost it halfway, in which case the bytes stay in
    the temporary file beside it instead of being deleted.
*/
bool replaceFileContent (const juce::File& target, const void* data, size_t size,
                         const FileReplacementSteps& steps = systemFileReplacementSteps());
} // namespace corvanta::platform
