// The framework keeps one thread for each monitor its windows are on, waiting for the display's
// refresh through DXGI so that windows are drawn in step with it. When that wait answers anything
// but S_OK, the thread sleeps one millisecond and asks again. A display that reports no refresh
// (a remote session, some virtual machines' adapters, Wine) fails the wait at once, every time,
// so the thread wakes about a thousand times a second for as long as any window exists, shown
// or not.
//
// The program therefore provides CreateDXGIFactory itself; the linker takes this definition
// before the system's import library, so the framework's call comes here. It hands out the
// system's own factory, with each output wrapped: a wait that answers anything but S_OK sooner
// than one refresh of a 60 Hz display returns only when that refresh would have come. The answer
// itself is returned unchanged, so the framework still hears no refresh and the window repaint
// pacer draws the windows, as it did before; a display that does report its refresh is waited
// for exactly as before.
//
// The framework checks none of these calls' errors: it uses whatever factory, adapter or output
// it is handed. So a factory is always handed out (one that lists no adapter where the system's
// cannot be had), and each wrapper is the whole object to whoever holds it: asked for an
// interface it does not wrap (a newer one, such as IDXGIOutput1) it refuses, and asked for its
// parent it names the wrapper above it, never the system's object, whose wait is not paced.

#include "platform/windows/DisplayRefreshWaitWindows.h"

#include <dxgi.h>

#include <atomic>
#include <cwchar>
#include <new>

namespace corvanta::platform
{
namespace
{
constexpr LONGLONG refreshesPerSecond = 60;

/** Holds one reference to a COM object, if any, and gives it back when done. */
template <typename Interface>
class HeldReference
{
public:
    explicit HeldReference (Interface* objectToHold) noexcept : object (objectToHold) {}

    ~HeldReference()
    {
        if (object != nullptr)
            object->Release();
    }

    HeldReference (const HeldReference&) = delete;
    HeldReference& operator= (const HeldReference&) = delete;

    Interface* operator->() const noexcept { return object; }
    Interface* get() const noexcept { return object; }

private:
    Interface* object;
};

/** Whether an interface is one a DXGI object of this kind is asked for under its own name. */
template <typename Interface>
bool isOwnInterface (REFIID riid)
{
    return riid == __uuidof (IUnknown) || riid == __uuidof (IDXGIObject) || riid == __uuidof (Interface);
}

/** The parts every wrapper shares: its reference count, its own interfaces only, its parent,
    and the object's own data passed on. */
template <typename Interface>
class DxgiObjectWrapper : public Interface
{
public:
    /** Takes over one reference to the wrapped object and adds one to the parent, if any. */
    DxgiObjectWrapper (Interface* wrapped, IUnknown* parentWrapper) noexcept : inner (wrapped), parent (parentWrapper)
    {
        if (parentWrapper != nullptr)
            parentWrapper->AddRef();
    }

    virtual ~DxgiObjectWrapper() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** result) override
    {
        if (result == nullptr)
            return E_POINTER;

        if (! isOwnInterface<Interface> (riid))
        {
            *result = nullptr;
            return E_NOINTERFACE;
        }

        this->AddRef();
        *result = static_cast<Interface*> (this);
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        const auto remaining = --references;

        if (remaining == 0)
            delete this;

        return remaining;
    }

    HRESULT STDMETHODCALLTYPE SetPrivateData (REFGUID guid, UINT size, const void* data) override
    {
        return inner->SetPrivateData (guid, size, data);
    }

    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface (REFGUID guid, const IUnknown* object) override
    {
        return inner->SetPrivateDataInterface (guid, object);
    }

    HRESULT STDMETHODCALLTYPE GetPrivateData (REFGUID guid, UINT* size, void* data) override
    {
        return inner->GetPrivateData (guid, size, data);
    }

    HRESULT STDMETHODCALLTYPE GetParent (REFIID riid, void** result) override
    {
        // The factory has no wrapper above it; whatever the system names as its parent is no
        // object this file paces.
        if (parent.get() == nullptr)
            return inner->GetParent (riid, result);

        return parent->QueryInterface (riid, result);
    }

protected:
    HeldReference<Interface> inner;

private:
    HeldReference<IUnknown> parent;
    std::atomic<ULONG> references { 1 };
};

LONGLONG ticksPerSecond()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency (&frequency);
    return frequency.QuadPart;
}

LONGLONG ticksNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter (&now);
    return now.QuadPart;
}

/** Puts a wrapper in the place of an object the system handed out. Where there is no memory
    for it, the system's object is given back and nothing is handed out. */
template <typename Wrapper, typename Interface>
HRESULT wrapHandedOut (HRESULT result, Interface** handedOut, IUnknown* parentWrapper)
{
    if (FAILED (result) || *handedOut == nullptr)
        return result;

    auto* wrapper = new (std::nothrow) Wrapper (*handedOut, parentWrapper);

    if (wrapper == nullptr)
    {
        (*handedOut)->Release();
        *handedOut = nullptr;
        return E_OUTOFMEMORY;
    }

    *handedOut = wrapper;
    return result;
}

class PacedOutput final : public DxgiObjectWrapper<IDXGIOutput>
{
public:
    using DxgiObjectWrapper::DxgiObjectWrapper;

    HRESULT STDMETHODCALLTYPE WaitForVBlank() override
    {
        const auto started = ticksNow();
        const auto result = inner->WaitForVBlank();

        // Not FAILED(): the framework hears a refresh only in S_OK, and asks again at once after
        // anything else, a success code such as S_FALSE too.
        if (result != S_OK)
        {
            static const auto frequency = ticksPerSecond();
            const auto elapsedMilliseconds = (ticksNow() - started) * 1000 / frequency;
            const auto refreshMilliseconds = 1000 / refreshesPerSecond;

            if (elapsedMilliseconds < refreshMilliseconds)
                Sleep ((DWORD) (refreshMilliseconds - elapsedMilliseconds));
        }

        return result;
    }

    HRESULT STDMETHODCALLTYPE GetDesc (DXGI_OUTPUT_DESC* desc) override { return inner->GetDesc (desc); }

    HRESULT STDMETHODCALLTYPE GetDisplayModeList (DXGI_FORMAT format, UINT flags, UINT* count, DXGI_MODE_DESC* modes) override
    {
        return inner->GetDisplayModeList (format, flags, count, modes);
    }

    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode (const DXGI_MODE_DESC* mode, DXGI_MODE_DESC* closest, IUnknown* device) override
    {
        return inner->FindClosestMatchingMode (mode, closest, device);
    }

    HRESULT STDMETHODCALLTYPE TakeOwnership (IUnknown* device, WINBOOL exclusive) override
    {
        return inner->TakeOwnership (device, exclusive);
    }

    void STDMETHODCALLTYPE ReleaseOwnership() override { inner->ReleaseOwnership(); }

    HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities (DXGI_GAMMA_CONTROL_CAPABILITIES* capabilities) override
    {
        return inner->GetGammaControlCapabilities (capabilities);
    }

    HRESULT STDMETHODCALLTYPE SetGammaControl (const DXGI_GAMMA_CONTROL* gamma) override { return inner->SetGammaControl (gamma); }
    HRESULT STDMETHODCALLTYPE GetGammaControl (DXGI_GAMMA_CONTROL* gamma) override { return inner->GetGammaControl (gamma); }
    HRESULT STDMETHODCALLTYPE SetDisplaySurface (IDXGISurface* surface) override { return inner->SetDisplaySurface (surface); }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData (IDXGISurface* surface) override { return inner->GetDisplaySurfaceData (surface); }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics (DXGI_FRAME_STATISTICS* statistics) override { return inner->GetFrameStatistics (statistics); }
};

class PacedAdapter final : public DxgiObjectWrapper<IDXGIAdapter>
{
public:
    using DxgiObjectWrapper::DxgiObjectWrapper;

    HRESULT STDMETHODCALLTYPE EnumOutputs (UINT index, IDXGIOutput** output) override
    {
        if (output == nullptr)
            return E_POINTER;

        return wrapHandedOut<PacedOutput> (inner->EnumOutputs (index, output), output, this);
    }

    HRESULT STDMETHODCALLTYPE GetDesc (DXGI_ADAPTER_DESC* desc) override { return inner->GetDesc (desc); }

    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport (REFGUID guid, LARGE_INTEGER* version) override
    {
        return inner->CheckInterfaceSupport (guid, version);
    }
};

class PacedFactory final : public DxgiObjectWrapper<IDXGIFactory>
{
public:
    explicit PacedFactory (IDXGIFactory* wrapped) noexcept : DxgiObjectWrapper (wrapped, nullptr) {}

    HRESULT STDMETHODCALLTYPE EnumAdapters (UINT index, IDXGIAdapter** adapter) override
    {
        if (adapter == nullptr)
            return E_POINTER;

        return wrapHandedOut<PacedAdapter> (inner->EnumAdapters (index, adapter), adapter, this);
    }

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation (HWND window, UINT flags) override
    {
        return inner->MakeWindowAssociation (window, flags);
    }

    HRESULT STDMETHODCALLTYPE GetWindowAssociation (HWND* window) override { return inner->GetWindowAssociation (window); }

    HRESULT STDMETHODCALLTYPE CreateSwapChain (IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) override
    {
        return inner->CreateSwapChain (device, desc, chain);
    }

    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter (HMODULE module, IDXGIAdapter** adapter) override
    {
        if (adapter == nullptr)
            return E_POINTER;

        return wrapHandedOut<PacedAdapter> (inner->CreateSoftwareAdapter (module, adapter), adapter, this);
    }
};

/** Handed out where the system's factory cannot be had: it lists no adapter and makes
    nothing. One object for the whole program that is never freed, so handing it out needs no
    memory and cannot fail. */
class FactoryWithoutAdapters final : public IDXGIFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** result) override
    {
        if (result == nullptr)
            return E_POINTER;

        *result = isOwnInterface<IDXGIFactory> (riid) ? static_cast<IDXGIFactory*> (this) : nullptr;
        return *result != nullptr ? S_OK : E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE SetPrivateData (REFGUID, UINT, const void*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface (REFGUID, const IUnknown*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetPrivateData (REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }

    HRESULT STDMETHODCALLTYPE GetParent (REFIID, void** parent) override { return handOutNothing (parent, E_NOINTERFACE); }

    HRESULT STDMETHODCALLTYPE EnumAdapters (UINT, IDXGIAdapter** adapter) override
    {
        return handOutNothing (adapter, DXGI_ERROR_NOT_FOUND);
    }

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation (HWND, UINT) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation (HWND* window) override { return handOutNothing (window, DXGI_ERROR_UNSUPPORTED); }

    HRESULT STDMETHODCALLTYPE CreateSwapChain (IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain** chain) override
    {
        return handOutNothing (chain, DXGI_ERROR_UNSUPPORTED);
    }

    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter (HMODULE, IDXGIAdapter** adapter) override
    {
        return handOutNothing (adapter, DXGI_ERROR_UNSUPPORTED);
    }

private:
    template <typename Pointer>
    static HRESULT handOutNothing (Pointer* handedOut, HRESULT result)
    {
        if (handedOut == nullptr)
            return E_POINTER;

        *handedOut = nullptr;
        return result;
    }
};

FactoryWithoutAdapters factoryWithoutAdapters;

/** The system's paced factory, or the one without adapters where it cannot be had. */
IDXGIFactory* makeFactory (CreateDxgiFactoryFunction systemCreateFactory)
{
    IDXGIFactory* systemFactory = nullptr;

    if (systemCreateFactory == nullptr
        || FAILED (systemCreateFactory (__uuidof (IDXGIFactory), reinterpret_cast<void**> (&systemFactory)))
        || systemFactory == nullptr)
        return &factoryWithoutAdapters;

    if (auto* paced = new (std::nothrow) PacedFactory (systemFactory))
        return paced;

    systemFactory->Release();
    return &factoryWithoutAdapters;
}

HMODULE loadSystemDxgi()
{
    // From the system folder only: a file of that name beside the program is never loaded.
    if (auto* module = LoadLibraryExW (L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return module;

    // Windows 7 without its loader update refuses that flag; the folder's full path does the
    // same there, and the altered search path looks for what dxgi.dll needs in its folder first.
    constexpr wchar_t fileName[] = L"\\dxgi.dll";
    constexpr UINT fileNameLength = sizeof (fileName) / sizeof (fileName[0]);
    wchar_t path[MAX_PATH];
    const auto folderLength = GetSystemDirectoryW (path, MAX_PATH);

    if (folderLength == 0 || folderLength + fileNameLength > MAX_PATH)
        return nullptr;

    std::wmemcpy (path + folderLength, fileName, fileNameLength);
    return LoadLibraryExW (path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

CreateDxgiFactoryFunction findSystemCreateFactory()
{
    if (auto* module = loadSystemDxgi())
        return reinterpret_cast<CreateDxgiFactoryFunction> (reinterpret_cast<void*> (GetProcAddress (module, "CreateDXGIFactory")));

    return nullptr;
}
} // namespace

HRESULT createPacedDxgiFactory (CreateDxgiFactoryFunction systemCreateFactory, REFIID riid, void** factory)
{
    if (factory == nullptr)
        return E_POINTER;

    if (! isOwnInterface<IDXGIFactory> (riid))
    {
        *factory = nullptr;
        return E_NOINTERFACE;
    }

    // Every interface handed out here starts where the factory's object does.
    *factory = makeFactory (systemCreateFactory);
    return S_OK;
}
} // namespace corvanta::platform

extern "C" HRESULT WINAPI CreateDXGIFactory (REFIID riid, void** factory)
{
    using namespace corvanta::platform;

    static const auto systemCreateFactory = findSystemCreateFactory();
    return createPacedDxgiFactory (systemCreateFactory, riid, factory);
}
