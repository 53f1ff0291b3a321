#include "platform/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvanta::platform
{
namespace
{
/** Why a file could not be written, in words that finish a sentence. */
juce::String describeFileError (int error)
{
    switch (error)
    {
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "the disk quota is used up";
        case EFBIG:  return "the system does not let Corvanta write a file that large";
        case EROFS:  return "the disk is read-only";
        case EACCES:
        case EPERM:  return "the system does not let Corvanta write there";
        case ENOENT:
        case ENOTDIR: return "the folder is missing";
        case EISDIR: return "a folder has the file's name";
        case EIO:    return "the disk reported an error";
        default:     return "the system reported \"" + juce::String (std::strerror (error)) + "\"";
    }
}

juce::Result failure (int error)
{
    return juce::Result::fail (describeFileError (error));
}

juce::Result writeAndSync (const juce::File& file, const void* data, size_t size)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (descriptor < 0)
        return failure (errno);

    // A disk that fills up part-way through takes what fits and reports nothing: only the next
    // write says why it takes no more. Every byte is accounted for before the file is trusted.
    const auto* next = static_cast<const char*> (data);
    auto left = size;
    int error = 0;

    while (left > 0 && error == 0)
    {
        const auto written = ::write (descriptor, next, left);

        if (written > 0)
        {
            next += written;
            left -= (size_t) written;
        }
        else if (written == 0)
        {
            error = ENOSPC;
        }
        else if (errno != EINTR)
        {
            error = errno;
        }
    }

    if (error == 0 && ::fsync (descriptor) != 0)
        error = errno;

    // Some file systems report a failed write only when the file is closed.
    if (::close (descriptor) != 0 && error == 0 && errno != EINTR)
        error = errno;

    return error == 0 ? juce::Result::ok() : failure (error);
}

juce::Result moveOver (const juce::File& temporary, const juce::File& target, const juce::File&)
{
    // One step: the name refers to the old file or to the new one, never to none.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failure (errno);

    return juce::Result::ok();
}

juce::Result syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // A folder that may be written but not read cannot be synced, and neither can the folders
    // of some file systems (EINVAL): the rename stands, as durable as the system makes it.
    if (descriptor < 0)
        return juce::Result::ok();

    const auto synced = ::fsync (descriptor) == 0 || errno == EINVAL || errno == ENOTSUP;
    const auto error = errno;
    ::close (descriptor);
    return synced ? juce::Result::ok() : failure (error);
}
} // namespace

FileReplacementSteps systemFileReplacementSteps()
{
    return { writeAndSync, moveOver, syncFolder, [] { juce::Thread::sleep (100); } };
}
} // namespace corvanta::platform
