#include "platform/FileReplacement.h"

namespace corvanta::platform
{
namespace
{
constexpr int attempts = 5;

/** A file beside the target that does not exist yet, named after it. */
juce::File siblingNamedAfter (const juce::File& target, const juce::String& role)
{
    juce::Random random;
    return target.getParentDirectory().getNonexistentChildFile (target.getFileNameWithoutExtension() + "_" + role
                                                                    + juce::String::toHexString (random.nextInt()),
                                                                target.getFileExtension(), false);
}

bool writeAndSync (const juce::File& file, const void* data, size_t size)
{
    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! out.write (data, size))
        return false;

    // The framework's flush syncs the file's data to the disk.
    out.flush();
    return out.getStatus().wasOk();
}
} // namespace

AfterFailedReplacement decideAfterFailedReplacement (bool targetExisted, bool targetExists, bool backupExists)
{
    // A target that never existed lost nothing; the caller still holds the content it failed to write.
    if (targetExists || ! targetExisted)
        return AfterFailedReplacement::removeLeftovers;

    return backupExists ? AfterFailedReplacement::restoreBackup : AfterFailedReplacement::keepEverything;
}

bool replaceFileContent (const juce::File& target, const void* data, size_t size, const FileReplacementSteps& steps)
{
    const auto temporary = siblingNamedAfter (target, "temp");

    if (! writeAndSync (temporary, data, size))
    {
        // The target has not been touched: the temporary file is no copy of anything.
        temporary.deleteFile();
        return false;
    }

    const auto backup = siblingNamedAfter (target, "backup");
    const auto targetExisted = target.existsAsFile();

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
            steps.pauseBeforeRetry();

        if (steps.moveOver (temporary, target, backup))
        {
            backup.deleteFile();
            return steps.syncFolder (target.getParentDirectory());
        }
    }

    // A replacement can fail after the system has moved the target away. Whatever is deleted
    // here must not be the only copy of either the old content or the new one.
    auto next = decideAfterFailedReplacement (targetExisted, target.existsAsFile(), backup.existsAsFile());

    if (next == AfterFailedReplacement::restoreBackup && backup.moveFileTo (target))
    {
        steps.syncFolder (target.getParentDirectory());
        next = decideAfterFailedReplacement (targetExisted, target.existsAsFile(), backup.existsAsFile());
    }

    if (next == AfterFailedReplacement::removeLeftovers)
    {
        temporary.deleteFile();
        backup.deleteFile();
    }

    return false;
}
} // namespace corvanta::platform
