// The framework keeps one thread for each monitor its windows are on, waiting for the display's
// refresh through DXGI so that windows are drawn in step with it. When that wait fails, the
// thread sleeps one millisecond and asks again. A display that reports no refresh (a remote
// session, some virtual machines' adapters, Wine) fails the wait at once, every time, so the
// thread wakes about a thousand times a second for as long as any window exists, shown or not.
//
// The program therefore provides CreateDXGIFactory itself; the linker takes this definition
// before the system's import library, so the framework's call comes here. It hands out the
// system's own factory, with each output wrapped: a wait that fails sooner than one refresh of a
// 60 Hz display returns only when that refresh would have come. The failure is still returned,
// so the framework still hears no refresh and the window repaint pacer draws the windows, as it
// did before; a display that does report its refresh is waited for exactly as before.

#include <windows.h>
#include <dxgi.h>

#include <atomic>

namespace corvanta::platform
{
namespace
{
constexpr LONGLONG refreshesPerSecond = 60;

/** Holds one reference to a COM object and gives it back when done. */
template <typename Interface>
class HeldReference
{
public:
    explicit HeldReference (Interface* objectToHold) noexcept : object (objectToHold) {}
    ~HeldReference() { object->Release(); }

    HeldReference (const HeldReference&) = delete;
    HeldReference& operator= (const HeldReference&) = delete;

    Interface* operator->() const noexcept { return object; }

private:
    Interface* object;
};

/** The parts every wrapper passes on unchanged: its reference count, and the object's own data. */
template <typename Interface>
class DxgiObjectWrapper : public Interface
{
public:
    explicit DxgiObjectWrapper (Interface* wrapped) noexcept : inner (wrapped) {}
    virtual ~DxgiObjectWrapper() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** result) override
    {
        if (result == nullptr)
            return E_POINTER;

        if (riid == __uuidof (IUnknown) || riid == __uuidof (IDXGIObject) || riid == __uuidof (Interface))
        {
            this->AddRef();
            *result = static_cast<Interface*> (this);
            return S_OK;
        }

        return inner->QueryInterface (riid, result);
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

    HRESULT STDMETHODCALLTYPE GetParent (REFIID riid, void** parent) override { return inner->GetParent (riid, parent); }

protected:
    HeldReference<Interface> inner;

private:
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

/** Puts a wrapper in the place of an object the system handed out. */
template <typename Wrapper, typename Interface>
HRESULT wrapHandedOut (HRESULT result, Interface** handedOut)
{
    if (SUCCEEDED (result) && *handedOut != nullptr)
        *handedOut = new Wrapper (*handedOut);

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

        if (FAILED (result))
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

        return wrapHandedOut<PacedOutput> (inner->EnumOutputs (index, output), output);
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
    using DxgiObjectWrapper::DxgiObjectWrapper;

    HRESULT STDMETHODCALLTYPE EnumAdapters (UINT index, IDXGIAdapter** adapter) override
    {
        if (adapter == nullptr)
            return E_POINTER;

        return wrapHandedOut<PacedAdapter> (inner->EnumAdapters (index, adapter), adapter);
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
        return inner->CreateSoftwareAdapter (module, adapter);
    }
};

using CreateFactoryFunction = HRESULT (WINAPI*) (REFIID, void**);

CreateFactoryFunction findSystemCreateFactory()
{
    // From the system folder only: a file of that name beside the program is never loaded.
    if (auto* module = LoadLibraryExW (L"dxgi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return reinterpret_cast<CreateFactoryFunction> (reinterpret_cast<void*> (GetProcAddress (module, "CreateDXGIFactory")));

    return nullptr;
}
} // namespace
} // namespace corvanta::platform

extern "C" HRESULT WINAPI CreateDXGIFactory (REFIID riid, void** factory)
{
    using namespace corvanta::platform;

    static const auto systemCreateFactory = findSystemCreateFactory();

    if (factory == nullptr)
        return E_POINTER;

    *factory = nullptr;

    if (systemCreateFactory == nullptr)
        return DXGI_ERROR_UNSUPPORTED;

    if (riid != __uuidof (IDXGIFactory))
        return systemCreateFactory (riid, factory);

    auto** handedOut = reinterpret_cast<IDXGIFactory**> (factory);
    return wrapHandedOut<PacedFactory> (systemCreateFactory (riid, factory), handedOut);
}
