#pragma once

#include <memory>

namespace corvanta::platform
{
/** While it lives, window-system events that already reached the process are handed to the
    windows at once, whichever call took them off the display connection.

    On X11 the framework hands events on only when the connection's socket turns readable.
    Every call that waits for an answer from the display (a window's geometry, a finished
    paint, where the pointer is) also reads whatever events came meanwhile into the display
    library's queue. The socket is then empty, and a click, a key or a move would wait in
    that queue for the next byte from the display, which may never come. Elsewhere this
    does nothing.
*/
class WindowEventDelivery
{
public:
    virtual ~WindowEventDelivery() = default;

    /** Call on the message thread once the framework's windowing is up, before any window. */
    static std::unique_ptr<WindowEventDelivery> create();
};
} // namespace corvanta::platform
