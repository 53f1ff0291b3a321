#include "platform/WindowRepaintPacer.h"

namespace corvanta::platform
{
// The framework repaints X11 and macOS windows on a timer of its own.
std::unique_ptr<WindowRepaintPacer> WindowRepaintPacer::create()
{
    return std::make_unique<WindowRepaintPacer>();
}
} // namespace corvanta::platform
