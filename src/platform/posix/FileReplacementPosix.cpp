#include "platform/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace corvanta::platform
{
namespace
{
bool moveOver (const juce::File& temporary, const juce::File& target, const juce::File&)
{
    // One step: the name refers to the old file or to the new one, never to none.
    return std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
}

bool syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    // A folder that may be written but not read cannot be synced, and neither can the folders
    // of some file systems (EINVAL): the rename stands, as durable as the system makes it.
    if (descriptor < 0)
        return true;

    const auto synced = ::fsync (descriptor) == 0 || errno == EINVAL || errno == ENOTSUP;
    ::close (descriptor);
    return synced;
}
} // namespace

FileReplacementSteps systemFileReplacementSteps()
{
    return { moveOver, syncFolder, [] { juce::Thread::sleep (100); } };
}
} // namespace corvanta::platform
