#pragma once

// The parts of the Windows checks program (windows-cross-check.sh) that live in files of their own.

namespace corvanta::checks
{
/** Prints what was checked and whether it held; the program's exit code counts the failures. */
void check (bool condition, const char* what);

void checkDisplayRefreshWait();
void checkWindowPaintSchedule();

/** Run in a process of its own whose system dxgi.dll cannot be loaded. */
void checkDisplayRefreshWaitWithoutSystemDxgi();
} // namespace corvanta::checks
