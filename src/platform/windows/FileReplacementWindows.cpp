#include "platform/FileReplacement.h"

#include <windows.h>

namespace corvanta::platform
{
namespace
{
bool moveOver (const juce::File& temporary, const juce::File& target, const juce::File& backup)
{
    const auto from = temporary.getFullPathName();
    const auto to = target.getFullPathName();

    if (! target.exists())
        return MoveFileExW (from.toWideCharPointer(), to.toWideCharPointer(), MOVEFILE_WRITE_THROUGH) != 0;

    // With a backup name ReplaceFile never deletes the target: a failure leaves it under its
    // own name or under the backup's, and the caller renames it back. Without one, a failure
    // after the target was removed (ERROR_UNABLE_TO_MOVE_REPLACEMENT) would leave the
    // temporary file as the only copy.
    // After ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the target is under the backup's name: the next
    // attempt then finds no target and renames the temporary file into its place.
    const auto backupPath = backup.getFullPathName();
    return ReplaceFileW (to.toWideCharPointer(), from.toWideCharPointer(), backupPath.toWideCharPointer(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0;
}

bool syncFolder (const juce::File&)
{
    // Windows gives a program no way to sync a folder's entries; its file system logs them in
    // its own journal, and the rename of a new target is asked to be written through.
    return true;
}
} // namespace

FileReplacementSteps systemFileReplacementSteps()
{
    return { moveOver, syncFolder, [] { juce::Thread::sleep (100); } };
}
} // namespace corvanta::platform
