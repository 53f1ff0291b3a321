// Window events that some call other than the framework's reader took off the display
// connection still reach the windows.

#include "platform/WindowEventDelivery.h"
#include "support/MessageLoop.h"

// Before the display library's headers, whose macros (None, Bool) the test framework's
// templates would not survive.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

using corvanta::platform::WindowEventDelivery;

namespace
{
struct PlainWindow : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};
} // namespace

TEST (WindowEventDelivery, AMoveThatAnotherCallReadAheadReachesTheWindow)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr) << "no display in DISPLAY";

    const auto delivery = WindowEventDelivery::create();

    PlainWindow window;
    window.setBounds (100, 100, 200, 150);
    window.addToDesktop (0);
    window.setVisible (true);

    // The first paint puts the window where it thinks it is; it must not undo the move below.
    window.getPeer()->performAnyPendingRepaintsNow();
    corvanta::test::runMessageLoopFor (200);

    // Another client moves the window; once its own round trip is back, the display has sent
    // this process the notice.
    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    XMoveWindow (other, (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle(), 300, 250);
    XSync (other, False);
    XCloseDisplay (other);

    // A call that waits for an answer reads the notice into the queue, as the framework's
    // own such calls (the state of a paint, the pointer's position) do between its reads.
    XSync (display, False);

    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return window.getScreenPosition() == juce::Point<int> (300, 250); }, 5000))
        << "the window is at " << window.getScreenPosition().toString();
}
