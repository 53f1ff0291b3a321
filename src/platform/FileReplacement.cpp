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
} // namespace

AfterFailedReplacement decideAfterFailedReplacement (bool targetExisted, bool targetExists, bool backupExists)
{
    // A target that never existed lost nothing; the caller still holds the content it failed to write.
    if (targetExists || ! targetExisted)
        return AfterFailedReplacement::removeLeftovers;

    return backupExists ? AfterFailedReplacement::restoreBackup : AfterFailedReplacement::keepEverything;
}

juce::Result replaceFileContent (const juce::File& target, const void* data, size_t size, const FileReplacementSteps& steps)
{
    const auto temporary = siblingNamedAfter (target, "temp");

    if (auto written = steps.writeAndSync (temporary, data, size); written.failed())
    {
        // The target has not been touched: the temporary file, whole or in part, is no copy of anything.
        temporary.deleteFile();
        return written;
    }

    const auto backup = siblingNamedAfter (target, "backup");
    const auto targetExisted = target.existsAsFile();
    auto moved = juce::Result::ok();

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
            steps.pauseBeforeRetry();

        moved = steps.moveOver (temporary, target, backup);

        if (moved.wasOk())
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

    return moved;
}
} // namespace corvanta::platform
