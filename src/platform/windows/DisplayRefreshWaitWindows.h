#pragma once

#include <windows.h>

namespace corvanta::platform
{
/** The system's CreateDXGIFactory, as dxgi.dll exports it. */
using CreateDxgiFactoryFunction = HRESULT (WINAPI*) (REFIID, void**);

/** What the program's own CreateDXGIFactory hands out, given the system's function (none
    where dxgi.dll could not be loaded): the system's factory with the refresh wait of each of
    its outputs paced. Where that factory cannot be had, a factory that lists no adapter takes
    its place, so a factory is never missing: the framework then waits for no display's refresh
    and the window repaint pacer draws every window. Asked for any interface but IUnknown,
    IDXGIObject and IDXGIFactory, it answers E_NOINTERFACE.
*/
HRESULT createPacedDxgiFactory (CreateDxgiFactoryFunction systemCreateFactory, REFIID riid, void** factory);
} // namespace corvanta::platform
