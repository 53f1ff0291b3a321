#include "platform/WindowRepaintPacer.h"
#include "platform/windows/WindowPaintSchedule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace corvanta::platform
{
namespace
{
constexpr int paintsPerSecond = 60;

// While no window has a repaint waiting, the pacer only looks for windows opened since.
constexpr int looksPerSecondWhileIdle = 4;

/** Tells a window's schedule of each refresh the display reports to it. The window hears it
    just before the framework hands the window's waiting repaints to the system. */
class RefreshWatch final : public juce::ComponentPeer::VBlankListener
{
public:
    explicit RefreshWatch (WindowPaintSchedule& scheduleToTell) : schedule (scheduleToTell) {}

    void onVBlank() override { schedule.refreshHeard (juce::Time::getMillisecondCounter()); }

private:
    WindowPaintSchedule& schedule;
};

/** Hears each repaint a window's component asks for.

    The framework keeps a window's waiting repaints to itself until it draws them, and drawing a
    window that is not opaque redraws all of it whether or not anything waits. Every repaint of
    a component passes its cached image on the way to the window, so this takes that place on
    the window's own component, lets each repaint go on, and remembers that one was asked for.
    A window's component is drawn by the window, never through its cached image; should it
    become a child of another component, it is drawn there just as it would be without one.
*/
class RepaintWatch final : public juce::CachedComponentImage
{
public:
    RepaintWatch (juce::Component& componentToWatch, std::function<void()> onRepaintAsked)
        : component (componentToWatch), onRepaint (std::move (onRepaintAsked))
    {
    }

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }

    bool invalidateAll() override { return asked(); }
    bool invalidate (const juce::Rectangle<int>&) override { return asked(); }
    void releaseResources() override {}

private:
    bool asked()
    {
        onRepaint();
        return true;
    }

    juce::Component& component;
    std::function<void()> onRepaint;
};

/** What the pacer knows of one window. Kept in a map that never moves it: its watches hold on
    to its schedule. */
struct PacedWindow
{
    WindowPaintSchedule schedule;
    std::unique_ptr<RefreshWatch> refreshes;
    juce::Component::SafePointer<juce::Component> component;

    // Owned by the component; none where the component has a cached image of its own, and such
    // a window is drawn at the pacer's rate while it is open, as it cannot be heard.
    RepaintWatch* repaints = nullptr;

    bool isHeard() const
    {
        return component != nullptr && repaints != nullptr && component->getCachedComponentImage() == repaints;
    }
};

juce::ComponentPeer* findPeer (juce::uint32 identifier)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer->getUniqueID() == identifier)
            return peer;

    return nullptr;
}

class PacedWindowRepaints final : public WindowRepaintPacer,
                                  private juce::Timer
{
public:
    PacedWindowRepaints() { setRate (looksPerSecondWhileIdle); }

    ~PacedWindowRepaints() override
    {
        stopTimer();

        for (auto& [identifier, window] : windows)
        {
            if (auto* peer = findPeer (identifier))
                peer->removeVBlankListener (window.refreshes.get());

            stopHearing (window);
        }
    }

private:
    void timerCallback() override
    {
        adoptOpenWindows();

        const auto now = juce::Time::getMillisecondCounter();
        std::vector<juce::uint32> waiting;

        for (auto& [identifier, window] : windows)
        {
            // A window that cannot be heard is drawn whenever it is silent, whether or not it
            // asked for anything.
            const auto due = window.isHeard() ? window.schedule.takePaintDue (now) : window.schedule.isSilent (now);

            if (due)
                waiting.push_back (identifier);
        }

        // Painting may handle other messages, which may close windows: each is looked up again.
        for (const auto identifier : waiting)
            if (auto* peer = findPeer (identifier))
                peer->performAnyPendingRepaintsNow();

        setRate (isAnyRepaintWaiting() ? paintsPerSecond : looksPerSecondWhileIdle);
    }

    void adoptOpenWindows()
    {
        std::set<juce::uint32> open;

        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
            open.insert (juce::ComponentPeer::getPeer (i)->getUniqueID());

        // Those of closed windows first: a component that went back onto the desktop has a new
        // window, and must be free to be heard through it.
        for (auto it = windows.begin(); it != windows.end();)
        {
            if (open.count (it->first) == 0)
            {
                stopHearing (it->second);
                it = windows.erase (it);
            }
            else
            {
                ++it;
            }
        }

        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);

            if (windows.count (peer->getUniqueID()) != 0)
                continue;

            auto& window = windows[peer->getUniqueID()];
            window.refreshes = std::make_unique<RefreshWatch> (window.schedule);
            peer->addVBlankListener (window.refreshes.get());

            auto& component = peer->getComponent();
            window.component = &component;

            if (component.getCachedComponentImage() == nullptr)
            {
                // Taking the place asks for a repaint, so what was asked before is drawn too.
                window.repaints = new RepaintWatch (component, [this, &schedule = window.schedule]
                                                    {
                                                        schedule.repaintAsked();
                                                        repaintAsked();
                                                    });
                component.setCachedComponentImage (window.repaints);
            }
        }
    }

    static void stopHearing (PacedWindow& window)
    {
        if (window.isHeard())
            window.component->setCachedComponentImage (nullptr);
    }

    bool isAnyRepaintWaiting() const
    {
        for (const auto& [identifier, window] : windows)
            if (window.isHeard() ? window.schedule.isWaiting() : window.component != nullptr && window.component->isVisible())
                return true;

        return false;
    }

    void repaintAsked() { setRate (paintsPerSecond); }

    void setRate (int timesPerSecond)
    {
        if (std::exchange (rate, timesPerSecond) != timesPerSecond)
            startTimerHz (timesPerSecond);
    }

    std::map<juce::uint32, PacedWindow> windows;
    int rate = 0;
};
} // namespace

std::unique_ptr<WindowRepaintPacer> WindowRepaintPacer::create()
{
    return std::make_unique<PacedWindowRepaints>();
}
} // namespace corvanta::platform
