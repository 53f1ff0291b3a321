#include "platform/WindowRepaintPacer.h"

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

// Six refreshes of a 60 Hz display: a window that heard none for this long is painted here.
constexpr juce::uint32 silenceBeforePacing = 100;

/** When the display last reported a refresh to one window. */
class RefreshWatch final : public juce::ComponentPeer::VBlankListener
{
public:
    void onVBlank() override
    {
        lastRefresh = juce::Time::getMillisecondCounter();
        heard = true;
    }

    bool isSilent (juce::uint32 now) const noexcept { return ! heard || now - lastRefresh > silenceBeforePacing; }

private:
    juce::uint32 lastRefresh = 0;
    bool heard = false;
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

    bool isWaiting() const noexcept { return waiting; }

    /** Whether a repaint was asked for since the last call. */
    bool takeWaiting() noexcept { return std::exchange (waiting, false); }

private:
    bool asked()
    {
        waiting = true;
        onRepaint();
        return true;
    }

    juce::Component& component;
    std::function<void()> onRepaint;
    bool waiting = false;
};

/** What the pacer knows of one window. */
struct PacedWindow
{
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
            // A window whose display reports its refreshes is drawn by the framework then.
            const auto asked = window.isHeard() ? window.repaints->takeWaiting() : true;

            if (asked && window.refreshes->isSilent (now))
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
            window.refreshes = std::make_unique<RefreshWatch>();
            peer->addVBlankListener (window.refreshes.get());

            auto& component = peer->getComponent();
            window.component = &component;

            if (component.getCachedComponentImage() == nullptr)
            {
                // Taking the place asks for a repaint, so what was asked before is drawn too.
                window.repaints = new RepaintWatch (component, [this] { repaintAsked(); });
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
            if (window.isHeard() ? window.repaints->isWaiting() : window.component != nullptr && window.component->isVisible())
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
