#include "platform/QuitRequestListener.h"

namespace corvanta::platform
{
namespace
{
// The framework turns the system's end-session and close requests into systemRequestedQuit.
class FrameworkDeliveredQuitRequests final : public QuitRequestListener
{
};
} // namespace

std::unique_ptr<QuitRequestListener> QuitRequestListener::create (std::function<void()>)
{
    return std::make_unique<FrameworkDeliveredQuitRequests>();
}
} // namespace corvanta::platform
