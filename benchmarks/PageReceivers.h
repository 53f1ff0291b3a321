#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvanta::benchmarks
{
/** Reads one frame of frameBytes from every page socket, watching them all at once as separate
    devices would each read their own. Returns null when all arrived, or why not. When given,
    firstComplete is set to the moment the first page had read the whole frame, and completedAt
    to the moment each page had, in the order of the descriptors.
*/
inline const char* receiveFrameOnEveryPage (std::vector<pollfd>& descriptors, size_t frameBytes,
                                            std::chrono::steady_clock::time_point* firstComplete = nullptr,
                                            std::vector<std::chrono::steady_clock::time_point>* completedAt = nullptr)
{
    std::vector<size_t> receivedBytes (descriptors.size(), 0);

    if (completedAt != nullptr)
        completedAt->assign (descriptors.size(), {});

    char buffer[4096];
    size_t complete = 0;

    for (auto& descriptor : descriptors)
        descriptor.events = POLLIN;

    while (complete < descriptors.size())
    {
        if (::poll (descriptors.data(), (nfds_t) descriptors.size(), 5000) <= 0)
            return "a push did not arrive";

        for (size_t i = 0; i < descriptors.size(); ++i)
        {
            if ((descriptors[i].revents & POLLIN) == 0 || receivedBytes[i] >= frameBytes)
                continue;

            const auto wanted = std::min (sizeof (buffer), frameBytes - receivedBytes[i]);
            const auto received = ::recv (descriptors[i].fd, buffer, wanted, 0);

            if (received <= 0)
                return "a page was closed";

            receivedBytes[i] += (size_t) received;

            if (receivedBytes[i] == frameBytes)
            {
                const auto now = std::chrono::steady_clock::now();

                if (complete == 0 && firstComplete != nullptr)
                    *firstComplete = now;

                if (completedAt != nullptr)
                    (*completedAt)[i] = now;

                descriptors[i].events = 0;
                ++complete;
            }
        }
    }

    return nullptr;
}
} // namespace corvanta::benchmarks
