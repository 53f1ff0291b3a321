/*
 * Sets or clears the file system's immutable flag through the FS_IOC_GETFLAGS and FS_IOC_SETFLAGS
 * ioctls. held records whether the flag was set, so release and the destructor clear it only while
 * it is held.
 */
#include "ImmovableFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvanta::test
{
namespace
{
bool setImmutable (const juce::File& file, bool immutable)
{
    const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (handle < 0)
        return false;

    int flags = 0;
    auto done = ::ioctl (handle, FS_IOC_GETFLAGS, &flags) == 0;

    if (done)
    {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl (handle, FS_IOC_SETFLAGS, &flags) == 0;
    }

    ::close (handle);
    return done;
}
} // namespace

ImmovableFile::ImmovableFile (const juce::File& fileToHold)
    : file (fileToHold),
      held (setImmutable (fileToHold, true))
{
}

ImmovableFile::~ImmovableFile()
{
    release();
}

void ImmovableFile::release()
{
    if (held)
        held = ! setImmutable (file, false);
}
} // namespace corvanta::test
