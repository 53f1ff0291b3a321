#include "ConnectionIo.h"

#include "platform/SocketIo.h"

#include <algorithm>
#include <climits>

namespace corvanta::web
{
namespace
{
constexpr int waitStepMilliseconds = 1000;
} // namespace

int ConnectionIo::waitStep (Clock::time_point deadline, int maximumStep)
{
    if (deadline == noDeadline())
        return maximumStep;

    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return (int) std::clamp<long long> (left, 0, maximumStep);
}

bool ConnectionIo::sendAll (int handle, const void* data, size_t numberOfBytes, Clock::time_point deadline)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numberOfBytes > 0)
    {
        const auto chunk = (int) std::min (numberOfBytes, (size_t) INT_MAX);
        const auto sent = platform::sendAvailable (handle, bytes, chunk);

        if (sent.status == platform::SocketTransfer::transferred)
        {
            bytes += sent.bytes;
            numberOfBytes -= (size_t) sent.bytes;
            continue;
        }

        if (sent.status != platform::SocketTransfer::wouldBlock)
            return false;

        const auto step = waitStep (deadline, waitStepMilliseconds);

        if (step == 0 && deadline != noDeadline())
            return false;

        if (platform::waitForSocket (handle, false, step) == platform::SocketReadiness::failed)
            return false;
    }

    return true;
}

bool ConnectionIo::receiveExact (int handle, void* destination, size_t numberOfBytes, Clock::time_point deadline)
{
    auto* bytes = static_cast<char*> (destination);

    while (numberOfBytes > 0)
    {
        const auto received = platform::receiveAvailable (handle, bytes, (int) std::min (numberOfBytes, (size_t) INT_MAX));

        if (received.status == platform::SocketTransfer::transferred)
        {
            bytes += received.bytes;
            numberOfBytes -= (size_t) received.bytes;
            continue;
        }

        if (received.status != platform::SocketTransfer::wouldBlock)
            return false;

        const auto step = waitStep (deadline, waitStepMilliseconds);

        if (step == 0 && deadline != noDeadline())
            return false;

        if (platform::waitForSocket (handle, true, step) == platform::SocketReadiness::failed)
            return false;
    }

    return true;
}
} // namespace corvanta::web
