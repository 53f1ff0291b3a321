#pragma once

#include <memory>

namespace corvanta::platform
{
/** While it lives, what a window was asked to repaint is drawn even where the display
    reports no refresh.

    On Windows the framework draws a window's pending repaints only when DXGI reports the
    display's vertical blank, waited for on a thread per monitor. Where none comes, a window
    shows nothing new after its first paint: under Wine, whose DXGI only pretends to wait for
    it, and on Windows wherever the window's monitor has no DXGI output that can wait for it
    (a session whose display adapter has no such output, as in some remote desktop sessions
    and virtual machines). There, each window that has heard no refresh for a while gets its
    pending repaints drawn on a timer at a display's usual rate; a window whose refreshes
    arrive is left to them. Only a window that asked for a repaint is drawn, and while none
    waits the timer slows to looking for new windows a few times a second, so a window where
    nothing changes costs next to nothing. Elsewhere this does nothing: the framework
    repaints on a timer of its own.
*/
class WindowRepaintPacer
{
public:
    virtual ~WindowRepaintPacer() = default;

    /** Call on the message thread once the framework's windowing is up. */
    static std::unique_ptr<WindowRepaintPacer> create();
};
} // namespace corvanta::platform
