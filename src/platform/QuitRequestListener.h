#pragma once

#include <functional>
#include <memory>

namespace corvanta::platform
{
/** While it lives, the system's requests to end the process (SIGTERM, SIGINT) call
    onQuitRequested on a thread of its own; the caller moves the work to the message thread.

    Its end joins that thread, so a caller that ends it before the framework shuts down is never
    called into a framework that is going away. From then on those signals are ignored: end it
    only as the process ends. One lives at a time; another made meanwhile listens to nothing.
    Does nothing where the framework delivers such requests itself.
*/
class QuitRequestListener
{
public:
    virtual ~QuitRequestListener() = default;

    static std::unique_ptr<QuitRequestListener> create (std::function<void()> onQuitRequested);
};
} // namespace corvanta::platform
