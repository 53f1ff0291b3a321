#include "platform/QuitRequestListener.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace corvanta::platform
{
namespace
{
constexpr int quitSignals[] { SIGTERM, SIGINT };

// A signal handler may run on any thread at any moment and may only write a byte. It finds the
// pipe here, and counts itself in while it writes, so that the listener's end can tell when no
// handler still holds the pipe it is about to close (or a file that reused its number).
std::atomic<int> quitSignalWriteEnd { -1 };
std::atomic<int> handlersWriting { 0 };
std::atomic<bool> listening { false };

static_assert (std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");

void forwardQuitSignal (int)
{
    const auto savedErrno = errno;
    ++handlersWriting;

    if (const auto writeEnd = quitSignalWriteEnd.load(); writeEnd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
    }

    --handlersWriting;
    errno = savedErrno;
}

bool openPipe (int ends[2])
{
    if (::pipe (ends) != 0)
        return false;

    for (int i = 0; i < 2; ++i)
        ::fcntl (ends[i], F_SETFD, FD_CLOEXEC);

    // A burst of signals that fills the pipe must not block the handler: one byte is enough.
    ::fcntl (ends[1], F_SETFL, ::fcntl (ends[1], F_GETFL) | O_NONBLOCK);
    return true;
}

class QuitSignalListener final : public QuitRequestListener
{
public:
    explicit QuitSignalListener (std::function<void()> onQuitRequested)
    {
        bool expected = false;

        if (! listening.compare_exchange_strong (expected, true))
            return;

        int ends[2];

        if (! openPipe (ends))
        {
            listening = false;
            return;
        }

        readEnd = ends[0];
        writeEnd = ends[1];
        quitSignalWriteEnd = writeEnd;

        reader = std::thread ([this, callback = std::move (onQuitRequested)]
        {
            for (;;)
            {
                char byte = 0;
                const auto received = ::read (readEnd, &byte, 1);

                if (received == 1)
                {
                    if (callback != nullptr)
                        callback();
                }
                else if (! (received < 0 && errno == EINTR))
                {
                    break;    // the write end closed: the listener is ending
                }
            }
        });

        struct sigaction action {};
        action.sa_handler = forwardQuitSignal;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        for (auto quitSignal : quitSignals)
            sigaction (quitSignal, &action, nullptr);
    }

    ~QuitSignalListener() override
    {
        if (! reader.joinable())
            return;

        // Ignored, not back to their default: the listener ends as the program ends, and a second
        // request during the rest of that end must not cut it short before the settings are saved.
        for (auto quitSignal : quitSignals)
            std::signal (quitSignal, SIG_IGN);

        quitSignalWriteEnd = -1;

        while (handlersWriting.load() > 0)
            std::this_thread::yield();

        ::close (writeEnd);
        reader.join();
        ::close (readEnd);
        listening = false;
    }

private:
    int readEnd = -1, writeEnd = -1;
    std::thread reader;
};
} // namespace

std::unique_ptr<QuitRequestListener> QuitRequestListener::create (std::function<void()> onQuitRequested)
{
    return std::make_unique<QuitSignalListener> (std::move (onQuitRequested));
}
} // namespace corvanta::platform
