#pragma once

#include <functional>

namespace corvanta::test
{
/** Polls the condition every few milliseconds, without a message loop, until it holds or the
    time is up; returns whether it held. Takes the place of a sleep wherever a test waits for
    something it can observe.
*/
bool waitFor (const std::function<bool()>& condition, int timeoutMilliseconds = 10000);
} // namespace corvanta::test
