#include "platform/WindowEventDelivery.h"

#if defined(__linux__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #include <juce_events/native/juce_linux_EventLoopInternal.h>

 #include <array>
 #include <atomic>
 #include <cstdint>
 #include <sys/eventfd.h>
 #include <unistd.h>

 // Last: it defines min and max as macros.
 #include <X11/Xlibint.h>
 #undef min
 #undef max
#endif

namespace corvanta::platform
{
#if JUCE_LINUX
namespace
{
using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);

// The framework's headers take back Xlib's KeyPress (2), the first core event, for their own class.
constexpr int firstCoreEvent = 2;

// The display library calls its converters without a context, so the one delivery keeps
// what they need here.
std::array<WireToEvent, GenericEvent> originalConverters {};
std::atomic<int> wakeUpHandle { -1 };
std::atomic<bool> wakeUpPending { false };

/** Runs wherever the display library puts an event into its queue, under its lock: it only
    marks that the queue needs the framework's attention. */
Bool queueAndWakeUp (Display* display, XEvent* event, xEvent* wire)
{
    const auto queued = originalConverters[(size_t) (wire->u.u.type & 0x7f)] (display, event, wire);
    const auto handle = wakeUpHandle.load();

    if (queued && handle >= 0 && ! wakeUpPending.exchange (true))
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (handle, &one, sizeof (one));
    }

    return queued;
}

class X11WindowEventDelivery final : public WindowEventDelivery
{
public:
    X11WindowEventDelivery (Display* displayToWatch, int wakeUp)
        : display (displayToWatch),
          connection (ConnectionNumber (displayToWatch)),
          handle (wakeUp)
    {
        wakeUpHandle = handle;

        juce::LinuxEventLoop::registerFdCallback (handle, [this] (int) { deliver(); });

        for (int type = firstCoreEvent; type < GenericEvent; ++type)
            originalConverters[(size_t) type] = XESetWireToEvent (display, type, queueAndWakeUp);
    }

    ~X11WindowEventDelivery() override
    {
        for (int type = firstCoreEvent; type < GenericEvent; ++type)
            XESetWireToEvent (display, type, originalConverters[(size_t) type]);

        juce::LinuxEventLoop::unregisterFdCallback (handle);
        wakeUpHandle = -1;
        ::close (handle);
    }

private:
    void deliver()
    {
        // Cleared first: an event queued from here on wakes this again.
        wakeUpPending = false;

        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (handle, &count, sizeof (count));

        // The framework's own reader of the connection takes every event in the queue.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    }

    Display* display;
    int connection;
    int handle;
};
} // namespace

std::unique_ptr<WindowEventDelivery> WindowEventDelivery::create()
{
    auto* windowing = juce::XWindowSystem::getInstance();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;

    if (display == nullptr || wakeUpHandle.load() >= 0)
        return std::make_unique<WindowEventDelivery>();

    const auto wakeUp = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    if (wakeUp < 0)
        return std::make_unique<WindowEventDelivery>();

    return std::make_unique<X11WindowEventDelivery> (display, wakeUp);
}
#else
// Other systems' windowing reads its events in the framework's own loop.
std::unique_ptr<WindowEventDelivery> WindowEventDelivery::create()
{
    return std::make_unique<WindowEventDelivery>();
}
#endif
} // namespace corvanta::platform
