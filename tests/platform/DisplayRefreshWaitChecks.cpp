// The program's own CreateDXGIFactory (DisplayRefreshWaitWindows.cpp), given a fake system DXGI:
// one factory with one adapter with one output, whose refresh wait answers as each case says and
// which, as a system's objects do, also answer for newer interfaces.

#include "WindowsChecks.h"

#include "platform/windows/DisplayRefreshWaitWindows.h"

#include <dxgi1_2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace
{
// The wrappers are made with new (std::nothrow). While this is set, every such allocation in the
// program fails, as it would with no memory left.
bool refuseAllocations = false;
} // namespace

// Replaces the nothrow form of operator new for the whole program. While refuseAllocations is set
// it returns null; a request for zero bytes is raised to 1, so it still gets its own pointer.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return refuseAllocations ? nullptr : std::malloc (size == 0 ? 1 : size);
}

namespace corvanta::checks
{
using platform::createPacedDxgiFactory;

namespace
{
/** One reference to a COM object, given back when it goes. */
template <typename Interface>
class Held
{
public:
    Held() = default;
    ~Held() { reset(); }

    Held (const Held&) = delete;
    Held& operator= (const Held&) = delete;

    void reset()
    {
        if (object != nullptr)
            object->Release();

        object = nullptr;
    }

    // Gives back any reference already held before handing out the slot, so a call that writes
    // into the slot cannot drop an earlier reference.
    Interface** put()
    {
        reset();
        return &object;
    }

    // For QueryInterface-style parameters, which take void**.
    void** putAsVoid() { return reinterpret_cast<void**> (put()); }

    Interface* get() const { return object; }
    Interface* operator->() const { return object; }

private:
    Interface* object = nullptr;
};

/** The parts of a fake DXGI object every kind shares. It lives as long as the check that made
    it, and counts its references so that a check can see each one given back. */
template <typename Interface, typename NewerInterface>
class FakeDxgiObject : public Interface
{
public:
    ULONG heldReferences() const { return references; }

    // Answers IUnknown, IDXGIObject, its own interface and the newer interface, all as the same
    // pointer and each with an added reference. A wrapper that refuses the newer interface
    // therefore shows it does not simply pass such requests through to this object.
    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID riid, void** result) override
    {
        if (riid == __uuidof (IUnknown) || riid == __uuidof (IDXGIObject) || riid == __uuidof (Interface)
            || riid == __uuidof (NewerInterface))
        {
            AddRef();
            *result = static_cast<Interface*> (this);
            return S_OK;
        }

        *result = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Only counts: the object is never deleted here, because it lives as a value inside the check
    // that made it.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }

    // Private data is not supported and is not used by the checks.
    HRESULT STDMETHODCALLTYPE SetPrivateData (REFGUID, UINT, const void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface (REFGUID, const IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData (REFGUID, UINT*, void*) override { return E_NOTIMPL; }

    // Clears the out-parameter before failing, so a caller never sees a stale pointer.
    HRESULT STDMETHODCALLTYPE GetParent (REFIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOTIMPL;
    }

protected:
    /** Hands out the object at index 0 of a list of one. */
    template <typename Listed>
    static HRESULT handOutFirst (UINT index, Listed& object, Listed** handedOut)
    {
        *handedOut = index == 0 ? &object : nullptr;

        // Any index other than 0 ends the enumeration with DXGI_ERROR_NOT_FOUND.
        if (*handedOut == nullptr)
            return DXGI_ERROR_NOT_FOUND;

        // The caller receives its own reference, and must give it back.
        object.AddRef();
        return S_OK;
    }

private:
    // Starts at 1, the reference the owner holds. The final check expects each fake to be back at
    // 1.
    ULONG references = 1;
};

class FakeOutput final : public FakeDxgiObject<IDXGIOutput, IDXGIOutput1>
{
public:
    HRESULT answer = S_OK;
    // When greater than zero, WaitForVBlank sleeps this long before answering, to stand for a
    // system wait that took time.
    DWORD answerAfterMilliseconds = 0;

    HRESULT STDMETHODCALLTYPE WaitForVBlank() override
    {
        if (answerAfterMilliseconds > 0)
            Sleep (answerAfterMilliseconds);

        return answer;
    }

    HRESULT STDMETHODCALLTYPE GetDesc (DXGI_OUTPUT_DESC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplayModeList (DXGI_FORMAT, UINT, UINT*, DXGI_MODE_DESC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindClosestMatchingMode (const DXGI_MODE_DESC*, DXGI_MODE_DESC*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TakeOwnership (IUnknown*, WINBOOL) override { return E_NOTIMPL; }
    void STDMETHODCALLTYPE ReleaseOwnership() override {}
    HRESULT STDMETHODCALLTYPE GetGammaControlCapabilities (DXGI_GAMMA_CONTROL_CAPABILITIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGammaControl (const DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGammaControl (DXGI_GAMMA_CONTROL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDisplaySurface (IDXGISurface*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDisplaySurfaceData (IDXGISurface*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrameStatistics (DXGI_FRAME_STATISTICS*) override { return E_NOTIMPL; }
};

class FakeAdapter final : public FakeDxgiObject<IDXGIAdapter, IDXGIAdapter1>
{
public:
    // The adapter's only output, held by value, so it lives exactly as long as the adapter.
    FakeOutput output;

    HRESULT STDMETHODCALLTYPE EnumOutputs (UINT index, IDXGIOutput** handedOut) override
    {
        return handOutFirst<IDXGIOutput> (index, output, handedOut);
    }

    HRESULT STDMETHODCALLTYPE GetDesc (DXGI_ADAPTER_DESC*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CheckInterfaceSupport (REFGUID, LARGE_INTEGER*) override { return E_NOTIMPL; }
};

class FakeFactory final : public FakeDxgiObject<IDXGIFactory, IDXGIFactory1>
{
public:
    // The factory's only adapter. Its output in turn lives inside it, so one FakeFactory holds all
    // three objects.
    FakeAdapter adapter;

    HRESULT STDMETHODCALLTYPE EnumAdapters (UINT index, IDXGIAdapter** handedOut) override
    {
        return handOutFirst<IDXGIAdapter> (index, adapter, handedOut);
    }

    HRESULT STDMETHODCALLTYPE MakeWindowAssociation (HWND, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation (HWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSwapChain (IUnknown*, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter (HMODULE, IDXGIAdapter**) override { return E_NOTIMPL; }
};

// A global, because the creation function has the system's signature and cannot carry context. It
// is set only while checkDisplayRefreshWait runs.
FakeFactory* systemFactory = nullptr;

HRESULT WINAPI fakeSystemCreateFactory (REFIID riid, void** factory)
{
    // Answers the way the fake system factory would, including for IDXGIFactory1.
    return systemFactory->QueryInterface (riid, factory);
}

HRESULT WINAPI failingSystemCreateFactory (REFIID, void** factory)
{
    *factory = nullptr;
    return DXGI_ERROR_UNSUPPORTED;
}

/** The object's identity: what it answers for IUnknown. */
IUnknown* identityOf (IUnknown* object)
{
    Held<IUnknown> identity;
    // The reference is given back when `identity` goes out of scope. The pointer that is returned
    // is only ever compared, never called.
    return SUCCEEDED (object->QueryInterface (__uuidof (IUnknown), identity.putAsVoid())) ? identity.get() : nullptr;
}

/** Whether an object answers for its own interfaces as itself, and refuses a newer one. */
template <typename Interface, typename NewerInterface>
bool keepsItsIdentity (Interface* object)
{
    Held<IDXGIObject> asObject;
    Held<Interface> asItself;
    Held<NewerInterface> asNewer;
    const auto identity = identityOf (object);

    // Every interface obtained must report the same IUnknown as the object, and the newer
    // interface must be refused with a null out-pointer.
    return identity != nullptr
        && object->QueryInterface (__uuidof (IDXGIObject), asObject.putAsVoid()) == S_OK && identityOf (asObject.get()) == identity
        && object->QueryInterface (__uuidof (Interface), asItself.putAsVoid()) == S_OK && identityOf (asItself.get()) == identity
        && object->QueryInterface (__uuidof (NewerInterface), asNewer.putAsVoid()) == E_NOINTERFACE && asNewer.get() == nullptr;
}

bool listsNoAdapter (IDXGIFactory* factory)
{
    Held<IDXGIAdapter> adapter;
    // A factory whose first enumeration already ends with not-found and hands out no adapter.
    return factory != nullptr && factory->EnumAdapters (0, adapter.put()) == DXGI_ERROR_NOT_FOUND && adapter.get() == nullptr;
}

void checkWrappersStandForTheSystemsObjects (FakeFactory& fake)
{
    Held<IDXGIFactory> factory;
    Held<IDXGIAdapter> adapter;
    Held<IDXGIOutput> output;

    // A result other than the fake's own address means the program handed out its own wrapper.
    check (createPacedDxgiFactory (fakeSystemCreateFactory, __uuidof (IDXGIFactory), factory.putAsVoid()) == S_OK
               && factory.get() != nullptr && factory.get() != &fake,
           "the program's CreateDXGIFactory hands out a wrapper of the system's factory");

    // Stops after one failed check, because the checks that follow call through adapter and
    // output.
    if (factory.get() == nullptr || factory->EnumAdapters (0, adapter.put()) != S_OK
        || adapter->EnumOutputs (0, output.put()) != S_OK)
    {
        check (false, "the wrapped factory lists the system's adapter and output");
        return;
    }

    check (adapter.get() != &fake.adapter && output.get() != &fake.adapter.output, "the adapter and output handed out are wrappers");

    check (keepsItsIdentity<IDXGIFactory, IDXGIFactory1> (factory.get()), "the factory is one object and refuses IDXGIFactory1");
    check (keepsItsIdentity<IDXGIAdapter, IDXGIAdapter1> (adapter.get()), "the adapter is one object and refuses IDXGIAdapter1");
    check (keepsItsIdentity<IDXGIOutput, IDXGIOutput1> (output.get()), "the output is one object and refuses IDXGIOutput1");

    Held<IDXGIAdapter> outputParent;
    Held<IDXGIFactory> adapterParent;
    // Each parent must be the wrapper one level up, not the system object underneath it.
    check (output->GetParent (__uuidof (IDXGIAdapter), outputParent.putAsVoid()) == S_OK && outputParent.get() == adapter.get()
               && adapter->GetParent (__uuidof (IDXGIFactory), adapterParent.putAsVoid()) == S_OK && adapterParent.get() == factory.get(),
           "an output's parent is the adapter's wrapper, and the adapter's the factory's");

    // Starts non-null, so the check can see that a refused request clears it.
    void* newer = &fake;
    check (createPacedDxgiFactory (fakeSystemCreateFactory, __uuidof (IDXGIFactory1), &newer) == E_NOINTERFACE && newer == nullptr,
           "CreateDXGIFactory refuses IDXGIFactory1 as the factory it hands out does");
}

void checkFailedWaitsArePaced (IDXGIOutput& output, FakeOutput& fake)
{
    // The framework asks again one millisecond after any answer but S_OK; a 60 Hz display
    // refreshes every 16.7 ms. A paced wait lasts at least that long from its start, less the
    // system's timer granularity; one that is not paced lasts what the system's wait lasted.
    struct Case
    {
        const char* what;
        HRESULT answer;
        DWORD answerAfterMilliseconds;
        bool paced;
    };

    const Case cases[] = {
        { "a refresh (S_OK) is passed on at once", S_OK, 0, false },
        { "a failure at once is paced to a refresh", DXGI_ERROR_UNSUPPORTED, 0, true },
        { "a success code other than S_OK (S_FALSE) at once is paced to a refresh", S_FALSE, 0, true },
        { "DXGI_STATUS_OCCLUDED at once is paced to a refresh", DXGI_STATUS_OCCLUDED, 0, true },
        { "a failure that took a whole refresh is not made longer", DXGI_ERROR_UNSUPPORTED, 25, false },
    };

    for (const auto& c : cases)
    {
        fake.answer = c.answer;
        fake.answerAfterMilliseconds = c.answerAfterMilliseconds;

        // The shortest of a few waits, so that a moment the machine was busy cannot pass for pacing.
        auto shortest = std::chrono::duration<double, std::milli>::max();
        auto answersPassedOn = true;

        for (int wait = 0; wait < 4; ++wait)
        {
            const auto started = std::chrono::steady_clock::now();
            // All four waits must pass the fake's answer on unchanged.
            answersPassedOn = answersPassedOn && output.WaitForVBlank() == c.answer;
            shortest = std::min (shortest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started));
        }

        // A paced wait must last at least 12 ms, a refresh of 16.7 ms less the timer margin. An
        // unpaced one must finish within its own delay plus 8 ms: under 8 ms for an immediate
        // S_OK, and under 33 ms for the 25 ms failure.
        const auto held = c.paced ? shortest.count() >= 12.0 : shortest.count() < c.answerAfterMilliseconds + 8.0;
        char what[200];
        std::snprintf (what, sizeof (what), "%s (the shortest wait lasted %.1f ms)", c.what, shortest.count());
        check (answersPassedOn && held, what);
    }
}

void checkNoMemory (FakeFactory& fake)
{
    Held<IDXGIFactory> factory;
    // Made while memory is still available, so only the adapter's wrapper is refused below.
    createPacedDxgiFactory (fakeSystemCreateFactory, __uuidof (IDXGIFactory), factory.putAsVoid());

    Held<IDXGIAdapter> adapter;
    // The count before, to show that a refused wrapper gives back the adapter reference it took.
    const auto heldBefore = fake.adapter.heldReferences();

    refuseAllocations = true;
    const auto enumerated = factory.get() != nullptr ? factory->EnumAdapters (0, adapter.put()) : E_FAIL;
    Held<IDXGIFactory> madeWithoutMemory;
    const auto made = createPacedDxgiFactory (fakeSystemCreateFactory, __uuidof (IDXGIFactory), madeWithoutMemory.putAsVoid());
    // Reset before any check runs, so no other allocation in the program is refused.
    refuseAllocations = false;

    check (enumerated == E_OUTOFMEMORY && adapter.get() == nullptr && fake.adapter.heldReferences() == heldBefore,
           "with no memory for a wrapper, E_OUTOFMEMORY is returned and the system's adapter given back");
    // Even when its own wrapper cannot be allocated, creation reports S_OK and hands out a factory
    // with no adapters.
    check (made == S_OK && listsNoAdapter (madeWithoutMemory.get()),
           "with no memory for the factory's wrapper, a factory that lists no adapter is handed out");
}
} // namespace

void checkDisplayRefreshWait()
{
    FakeFactory fake;
    // Lets fakeSystemCreateFactory reach this fake until it is cleared at the end.
    systemFactory = &fake;

    checkWrappersStandForTheSystemsObjects (fake);

    {
        // These three references are given back when the block ends, before the reference count
        // check below.
        Held<IDXGIFactory> factory;
        Held<IDXGIAdapter> adapter;
        Held<IDXGIOutput> output;

        if (createPacedDxgiFactory (fakeSystemCreateFactory, __uuidof (IDXGIFactory), factory.putAsVoid()) == S_OK
            && factory->EnumAdapters (0, adapter.put()) == S_OK && adapter->EnumOutputs (0, output.put()) == S_OK)
            checkFailedWaitsArePaced (*output.get(), fake.adapter.output);
    }

    checkNoMemory (fake);

    // Each fake is back at its single initial reference, so every AddRef the wrappers made has
    // been matched by a Release.
    check (fake.heldReferences() == 1 && fake.adapter.heldReferences() == 1 && fake.adapter.output.heldReferences() == 1,
           "every reference the wrappers took of the system's objects is given back");

    struct Case
    {
        const char* what;
        corvanta::platform::CreateDxgiFactoryFunction systemCreateFactory;
    };

    // A null creation function stands for a run in which the system's dxgi.dll could not be
    // loaded.
    const Case withoutSystemFactory[] = {
        { "without the system's dxgi.dll, a factory that lists no adapter is handed out", nullptr },
        { "when the system's CreateDXGIFactory fails, a factory that lists no adapter is handed out", failingSystemCreateFactory },
    };

    for (const auto& c : withoutSystemFactory)
    {
        Held<IDXGIFactory> factory;
        const auto made = createPacedDxgiFactory (c.systemCreateFactory, __uuidof (IDXGIFactory), factory.putAsVoid());
        check (made == S_OK && listsNoAdapter (factory.get()) && keepsItsIdentity<IDXGIFactory, IDXGIFactory1> (factory.get()), c.what);
    }

    // The system's own, under Wine.
    Held<IDXGIFactory> factory;
    // Goes through the program's exported CreateDXGIFactory over the real system DXGI, rather than
    // through the fake.
    check (CreateDXGIFactory (__uuidof (IDXGIFactory), factory.putAsVoid()) == S_OK && factory.get() != nullptr,
           "the program's CreateDXGIFactory hands out a factory made from the system's");

    // Cleared because `fake` is destroyed when this function returns.
    systemFactory = nullptr;
}

void checkDisplayRefreshWaitWithoutSystemDxgi()
{
    Held<IDXGIFactory> factory;
    // This run must be set up so that dxgi.dll cannot load, or the next check would not test the
    // fallback.
    check (LoadLibraryW (L"dxgi.dll") == nullptr, "the system's dxgi.dll cannot be loaded in this run");
    check (CreateDXGIFactory (__uuidof (IDXGIFactory), factory.putAsVoid()) == S_OK && listsNoAdapter (factory.get()),
           "without the system's dxgi.dll, CreateDXGIFactory hands out a factory that lists no adapter");
}
} // namespace corvanta::checks
