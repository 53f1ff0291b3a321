#pragma once

#include <cstdint>

namespace corvanta::platform
{
/** When the window repaint pacer draws one window itself.

    The framework hands a window's waiting repaints to the system on each refresh the display
    reports for it, and the system draws them from then on whether or not refreshes go on. So a
    repaint waits from the moment it is asked for until the next refresh is heard, or until the
    pacer draws it; the pacer draws it once the window has heard no refresh for a while (or never
    heard one). A window whose refreshes stop with a repaint waiting (a locked screen, a remote
    session, a display turned off) is thereby drawn once, when it turns silent, and not again
    until the next repaint is asked for. Times are in milliseconds of a counter that may wrap.
*/
class WindowPaintSchedule
{
public:
    /** Six refreshes of a 60 Hz display: a window that heard none for longer is silent. */
    static constexpr std::uint32_t silenceBeforePacing = 100;

    void repaintAsked() noexcept { waiting = true; }

    void refreshHeard (std::uint32_t now) noexcept
    {
        lastRefresh = now;
        heard = true;
        waiting = false;
    }

    bool isWaiting() const noexcept { return waiting; }

    bool isSilent (std::uint32_t now) const noexcept { return ! heard || now - lastRefresh > silenceBeforePacing; }

    /** Whether the pacer draws the window now; once it has said so, nothing waits any more. */
    bool takePaintDue (std::uint32_t now) noexcept
    {
        if (! waiting || ! isSilent (now))
            return false;

        waiting = false;
        return true;
    }

private:
    std::uint32_t lastRefresh = 0;
    bool heard = false;
    bool waiting = false;
};
} // namespace corvanta::platform
