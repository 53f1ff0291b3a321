#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/resource.h>

namespace corvanta::test
{
/** While it lives, this process writes no file beyond the given size: the system takes the part
    of a write below the limit without reporting an error, as a disk that fills up part-way does,
    and refuses the next write with EFBIG (SIGXFSZ, which would end the process, is ignored
    meanwhile). Keep it short: the test's own output is written to files too.
*/
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
        : previousHandler (std::signal (SIGXFSZ, SIG_IGN))
    {
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        auto lowered = previousLimit;
        lowered.rlim_cur = bytes;
        held = ::setrlimit (RLIMIT_FSIZE, &lowered) == 0;
    }

    ~FileSizeLimit() { lift(); }

    /** False when the system refused the limit. */
    bool isHeld() const noexcept { return held; }

    /** Lets files grow as before, as when space is freed on a full disk. */
    void lift()
    {
        if (! held)
            return;

        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
        held = false;
    }

private:
    void (*previousHandler) (int);
    rlimit previousLimit {};
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (FileSizeLimit)
};
} // namespace corvanta::test
