/*
 * Counts arrivals of one file name in its folder through inotify. The constructor watches the
 * parent directory for files moved in or closed after writing, and each getCount drains the
 * pending events and adds those whose name matches.
 */
#include "FileWriteCounter.h"

#include <sys/inotify.h>
#include <unistd.h>

namespace corvanta::test
{
FileWriteCounter::FileWriteCounter (const juce::File& fileToWatch)
    : name (fileToWatch.getFileName()),
      handle (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
{
    fileToWatch.getParentDirectory().createDirectory();

    if (handle >= 0)
        ::inotify_add_watch (handle, fileToWatch.getParentDirectory().getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
}

FileWriteCounter::~FileWriteCounter()
{
    if (handle >= 0)
        ::close (handle);
}

int FileWriteCounter::getCount()
{
    alignas (inotify_event) char buffer[8192];

    for (;;)
    {
        // The handle is non-blocking, so read gives -1 once nothing is pending, which ends the
        // drain; without a handle the count never grows.
        const auto bytes = handle >= 0 ? ::read (handle, buffer, sizeof (buffer)) : -1;

        if (bytes <= 0)
            return count;

        for (ssize_t offset = 0; offset < bytes;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);

            if (event->len > 0 && name == juce::String (juce::CharPointer_UTF8 (event->name)))
                ++count;

            offset += (ssize_t) (sizeof (inotify_event) + event->len);
        }
    }
}
} // namespace corvanta::test
