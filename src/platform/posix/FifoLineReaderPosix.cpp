/*
 * Reads newline-ended lines that other processes write to a named pipe and passes each to onLine
 * on a thread of its own. create makes the pipe or reuses one already there, then opens a
 * non-blocking read end, a write end of its own and a wake pipe, and hands all four descriptors to
 * the reader, whose constructor starts the thread. The thread polls the wake pipe and the named
 * pipe. Destroying the reader writes one byte to the wake pipe, joins the thread and only then
 * closes all four descriptors, so onLine is not called once the destructor has returned.
 */
#include "platform/FifoLineReader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace corvanta::platform
{
namespace
{
/** Keeps a write end of its own open, so the pipe never reports end-of-file when the last outside
    writer goes away and the thread can simply sleep in poll() until the next writer or the wake-up. */
class PosixFifoLineReader final : public FifoLineReader
{
public:
    PosixFifoLineReader (int readEnd, int keepAliveWriteEnd, int wakeRead, int wakeWrite,
                         std::function<void (const juce::String&)> onLineToUse)
        : fifoReadEnd (readEnd),
          fifoKeepAliveEnd (keepAliveWriteEnd),
          wakeReadEnd (wakeRead),
          wakeWriteEnd (wakeWrite),
          onLine (std::move (onLineToUse))
    {
        reader = std::thread ([this] { run(); });
    }

    ~PosixFifoLineReader() override
    {
        const char byte = 1;

        // If the non-blocking wake pipe is full, it already holds a byte, so the thread wakes
        // either way.
        while (::write (wakeWriteEnd, &byte, 1) < 0 && errno == EINTR)
        {
        }

        // Joining before the closes keeps the thread from polling or reading a descriptor that was
        // closed under it.
        reader.join();

        for (auto descriptor : { fifoReadEnd, fifoKeepAliveEnd, wakeReadEnd, wakeWriteEnd })
            ::close (descriptor);
    }

private:
    // A line longer than this is garbage, not a message; it is skipped up to its line break.
    static constexpr size_t longestLine = 1 << 20;

    void run()
    {
        // Kept across reads, so a line split over several reads is joined: "ab" then "c\n"
        // delivers "abc".
        std::string pending;
        bool skippingOverlongLine = false;
        char buffer[4096];

        for (;;)
        {
            pollfd descriptors[2] = { { wakeReadEnd, POLLIN, 0 }, { fifoReadEnd, POLLIN, 0 } };

            if (::poll (descriptors, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;

                return;
            }

            // The wake pipe is checked first, so the thread ends even when pipe data is still
            // waiting.
            if (descriptors[0].revents != 0)
                return;

            if ((descriptors[1].revents & (POLLIN | POLLHUP)) == 0)
                continue;

            const auto received = ::read (fifoReadEnd, buffer, sizeof (buffer));

            // With nothing read, a partial line stays in pending for the next read.
            if (received <= 0)
                continue;

            for (ssize_t i = 0; i < received; ++i)
            {
                const auto c = buffer[i];

                if (c == '\n')
                {
                    if (! skippingOverlongLine)
                        deliver (pending);

                    pending.clear();
                    skippingOverlongLine = false;
                }
                else if (! skippingOverlongLine)
                {
                    pending.push_back (c);

                    // Once pending holds 1048577 bytes, it is dropped along with everything up to
                    // the next '\n', which then delivers nothing and ends the skipping.
                    if (pending.size() > longestLine)
                    {
                        pending.clear();
                        skippingOverlongLine = true;
                    }
                }
            }
        }
    }

    void deliver (const std::string& line) const
    {
        if (onLine != nullptr)
            onLine (juce::String::fromUTF8 (line.data(), (int) line.size()).trimEnd());
    }

    const int fifoReadEnd, fifoKeepAliveEnd, wakeReadEnd, wakeWriteEnd;
    const std::function<void (const juce::String&)> onLine;
    std::thread reader;
};

bool makeWakePipe (int (&ends)[2])
{
    if (::pipe (ends) != 0)
        return false;

    // O_NONBLOCK keeps the destructor's write from blocking; FD_CLOEXEC keeps child processes from
    // inheriting the ends.
    for (auto descriptor : ends)
    {
        ::fcntl (descriptor, F_SETFD, FD_CLOEXEC);
        ::fcntl (descriptor, F_SETFL, O_NONBLOCK);
    }

    return true;
}

bool makeFifo (const juce::File& path, juce::String& error)
{
    const auto* name = path.getFullPathName().toRawUTF8();
    struct stat status {};

    if (::stat (name, &status) == 0)
    {
        if (S_ISFIFO (status.st_mode))
            return true;

        error = "The file " + path.getFullPathName() + " exists and is not a named pipe.";
        return false;
    }

    path.getParentDirectory().createDirectory();

    // EEXIST covers another process creating the pipe between the stat and this call.
    if (::mkfifo (name, 0600) == 0 || errno == EEXIST)
        return true;

    error = "Could not create the named pipe " + path.getFullPathName() + ".";
    return false;
}
} // namespace

std::unique_ptr<FifoLineReader> FifoLineReader::create (const juce::File& path,
                                                        std::function<void (const juce::String&)> onLine,
                                                        juce::String& error)
{
    error.clear();

    if (! makeFifo (path, error))
        return nullptr;

    const auto* name = path.getFullPathName().toRawUTF8();
    // O_NONBLOCK lets the open return at once instead of waiting for a writer to appear.
    const int readEnd = ::open (name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (readEnd < 0)
    {
        error = "Could not open the named pipe " + path.getFullPathName() + ".";
        return nullptr;
    }

    // With a reader present, opening the write end never blocks.
    const int keepAliveEnd = ::open (name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    int wake[2] = { -1, -1 };

    // If keepAliveEnd failed, makeWakePipe is not called. If pipe() failed, it opened no ends, so
    // only the two pipe ends need closing.
    if (keepAliveEnd < 0 || ! makeWakePipe (wake))
    {
        for (auto descriptor : { readEnd, keepAliveEnd })
            if (descriptor >= 0)
                ::close (descriptor);

        error = "Could not open the named pipe " + path.getFullPathName() + ".";
        return nullptr;
    }

    return std::make_unique<PosixFifoLineReader> (readEnd, keepAliveEnd, wake[0], wake[1], std::move (onLine));
}
} // namespace corvanta::platform
