#pragma once

#include <functional>

namespace corvanta::test
{
/** Runs the framework's message loop on this (the message) thread for the given time. */
void runMessageLoopFor (int milliseconds);

/** Runs the message loop until the condition holds or the time is up; returns the condition. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
} // namespace corvanta::test
