#include "platform/WindowEventDelivery.h"

namespace corvanta::platform
{
// Windows posts every input to the thread's message queue, which the framework reads itself.
std::unique_ptr<WindowEventDelivery> WindowEventDelivery::create()
{
    return std::make_unique<WindowEventDelivery>();
}
} // namespace corvanta::platform
