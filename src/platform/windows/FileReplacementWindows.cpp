#include "platform/FileReplacement.h"

#include <algorithm>
#include <windows.h>

namespace corvanta::platform
{
namespace
{
/** Why a file could not be written, in words that finish a sentence. */
juce::String describeFileError (DWORD error)
{
    switch (error)
    {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:  return "the disk is full";
        case ERROR_WRITE_PROTECT:     return "the disk is write-protected";
        case ERROR_ACCESS_DENIED:     return "Windows does not let Corvanta write there";
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:    return "another program holds the file";
        case ERROR_PATH_NOT_FOUND:    return "the folder is missing";
        default:                      return "Windows reported error " + juce::String ((juce::int64) error);
    }
}

juce::Result failure (DWORD error)
{
    return juce::Result::fail (describeFileError (error));
}

juce::Result writeAndSync (const juce::File& file, const void* data, size_t size)
{
    const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return failure (GetLastError());

    // Every byte is accounted for before the file is trusted: a write the disk took only in
    // part is written on until Windows takes the rest or says why it will not.
    const auto* next = static_cast<const char*> (data);
    auto left = size;
    DWORD error = 0;

    while (left > 0 && error == 0)
    {
        DWORD written = 0;
        const auto chunk = (DWORD) std::min<size_t> (left, 1u << 30);

        if (! WriteFile (handle, next, chunk, &written, nullptr))
            error = GetLastError();
        else if (written == 0)
            error = ERROR_DISK_FULL;
        else
        {
            next += written;
            left -= written;
        }
    }

    if (error == 0 && ! FlushFileBuffers (handle))
        error = GetLastError();

    if (! CloseHandle (handle) && error == 0)
        error = GetLastError();

    return error == 0 ? juce::Result::ok() : failure (error);
}

juce::Result moveOver (const juce::File& temporary, const juce::File& target, const juce::File& backup)
{
    const auto from = temporary.getFullPathName();
    const auto to = target.getFullPathName();

    if (! target.exists())
        return MoveFileExW (from.toWideCharPointer(), to.toWideCharPointer(), MOVEFILE_WRITE_THROUGH) != 0
                   ? juce::Result::ok()
                   : failure (GetLastError());

    // With a backup name ReplaceFile never deletes the target: a failure leaves it under its
    // own name or under the backup's, and the caller renames it back. Without one, a failure
    // after the target was removed (ERROR_UNABLE_TO_MOVE_REPLACEMENT) would leave the
    // temporary file as the only copy.
    // After ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 the target is under the backup's name: the next
    // attempt then finds no target and renames the temporary file into its place.
    const auto backupPath = backup.getFullPathName();
    return ReplaceFileW (to.toWideCharPointer(), from.toWideCharPointer(), backupPath.toWideCharPointer(),
                         REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0
               ? juce::Result::ok()
               : failure (GetLastError());
}

juce::Result syncFolder (const juce::File&)
{
    // Windows gives a program no way to sync a folder's entries; its file system logs them in
    // its own journal, and the rename of a new target is asked to be written through.
    return juce::Result::ok();
}
} // namespace

FileReplacementSteps systemFileReplacementSteps()
{
    return { writeAndSync, moveOver, syncFolder, [] { juce::Thread::sleep (100); } };
}
} // namespace corvanta::platform
