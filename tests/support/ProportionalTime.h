#pragma once

#include <functional>

namespace corvanta::test
{
/** How many times longer the larger task takes than the smaller: the fastest of several runs
    of each, taken in turns, so that a machine busy with other work slows both alike.
*/
double timeRatio (const std::function<void()>& smaller, const std::function<void()>& larger, int rounds = 5);
} // namespace corvanta::test
