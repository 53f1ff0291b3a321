// When the window repaint pacer draws a window itself (WindowPaintSchedule), as timed events of
// one window: repaints asked for, refreshes heard, and the pacer's ticks with what each decides.

#include "WindowsChecks.h"

#include "platform/windows/WindowPaintSchedule.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvanta::checks
{
// Replays six scripted timelines, each against its own WindowPaintSchedule, and checks that each
// tick's takePaintDue answer matches whether that tick should draw. A repaint request carries no
// time, while refreshes and ticks pass a millisecond stamp. Each case reports one check, and its
// message names only the first tick that went wrong.
void checkWindowPaintSchedule()
{
    enum class Event
    {
        repaintAsked,
        refreshHeard,
        tickDraws,
        tickDrawsNothing
    };

    struct Step
    {
        Event event;
        std::uint32_t at;
    };

    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };

    // Sixteen below the wrap. The refresh at beforeWrap is followed by a tick at 20, which is 36
    // ms later in unsigned 32-bit time and draws nothing, and by a tick at 0x80, which is 144 ms
    // later and draws.
    constexpr auto beforeWrap = UINT32_MAX - 15;

    const Case cases[] = {
        { "a window that never heard a refresh is drawn at the next tick, once",
          { { Event::repaintAsked, 0 }, { Event::tickDraws, 10 }, { Event::tickDrawsNothing, 20 } } },
        { "a window that asked for nothing is not drawn",
          { { Event::tickDrawsNothing, 0 }, { Event::refreshHeard, 10 }, { Event::tickDrawsNothing, 500 } } },
        { "a window whose refreshes stop with a repaint waiting is drawn once when it turns silent",
          { { Event::refreshHeard, 0 },
            { Event::repaintAsked, 5 },
            { Event::tickDrawsNothing, 10 },
            { Event::tickDrawsNothing, 60 },
            { Event::tickDraws, 150 },
            { Event::tickDrawsNothing, 200 } } },
        { "a refresh after the repaint leaves it to the framework",
          { { Event::refreshHeard, 0 }, { Event::repaintAsked, 5 }, { Event::refreshHeard, 16 }, { Event::tickDrawsNothing, 500 } } },
        { "a repaint asked after the last refresh waits for the silence",
          { { Event::refreshHeard, 0 },
            { Event::repaintAsked, 5 },
            { Event::refreshHeard, 16 },
            { Event::repaintAsked, 20 },
            { Event::tickDrawsNothing, 30 },
            { Event::tickDraws, 200 } } },
        { "silence is measured across the millisecond counter's wrap",
          { { Event::refreshHeard, beforeWrap },
            { Event::repaintAsked, beforeWrap + 5 },
            { Event::tickDrawsNothing, 20 },
            { Event::tickDraws, 0x80 } } },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh schedule, so no request or refresh carries over from the previous
        // timeline.
        platform::WindowPaintSchedule schedule;
        std::string wrongAt;

        for (const auto& step : c.steps)
        {
            if (step.event == Event::repaintAsked)
                schedule.repaintAsked();
            else if (step.event == Event::refreshHeard)
                schedule.refreshHeard (step.at);
            else if (schedule.takePaintDue (step.at) != (step.event == Event::tickDraws) && wrongAt.empty())
                wrongAt = " (wrong at the tick at " + std::to_string (step.at) + " ms)";
        }

        check (wrongAt.empty(), (c.what + wrongAt).c_str());
    }
}
} // namespace corvanta::checks
