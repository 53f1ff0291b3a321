#include "platform/WindowRepaintPacer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <map>
#include <optional>
#include <typeinfo>
#include <vector>

namespace corvanta::platform
{
namespace
{
constexpr int paintsPerSecond = 60;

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

/** What the pacer knows of one window. */
struct PacedWindow
{
    std::unique_ptr<RefreshWatch> refreshes;

    // A shadow's picture depends only on its size: the size it was last drawn at, while shown.
    std::optional<juce::Rectangle<int>> drawnShadowArea;
};

juce::ComponentPeer* findPeer (juce::uint32 identifier)
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer->getUniqueID() == identifier)
            return peer;

    return nullptr;
}

/** Whether a window is one of the strips the framework puts around a window to draw its drop
    shadow. Its class is private to the framework, so it is known by its type's name. */
bool isDropShadow (const juce::Component& component)
{
    return std::strstr (typeid (component).name(), "DropShadower") != nullptr;
}

class PacedWindowRepaints final : public WindowRepaintPacer,
                                  private juce::Timer
{
public:
    PacedWindowRepaints() { startTimerHz (paintsPerSecond); }

    ~PacedWindowRepaints() override
    {
        stopTimer();

        for (const auto& [identifier, window] : windows)
            if (auto* peer = findPeer (identifier))
                peer->removeVBlankListener (window.refreshes.get());
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        std::map<juce::uint32, PacedWindow> open;
        std::vector<juce::uint32> silent;

        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);
            const auto identifier = peer->getUniqueID();
            auto known = windows.extract (identifier);

            if (known.empty())
            {
                PacedWindow window { std::make_unique<RefreshWatch>(), {} };
                peer->addVBlankListener (window.refreshes.get());
                open.emplace (identifier, std::move (window));
            }
            else
            {
                open.insert (std::move (known));
            }

            if (open[identifier].refreshes->isSilent (now))
                silent.push_back (identifier);
        }

        // What is left belonged to windows that are gone, and went with them.
        windows = std::move (open);

        // Painting may handle other messages, which may close windows: each is looked up again.
        for (const auto identifier : silent)
            if (auto* peer = findPeer (identifier))
                if (auto found = windows.find (identifier); found != windows.end() && hasRepaintWaiting (*peer, found->second))
                    peer->performAnyPendingRepaintsNow();
    }

    /** Whether drawing the window now could show anything new.

        An opaque window answers that itself: the framework draws it only where something was
        invalidated. A window that is not opaque is drawn whole and handed to the system as a
        layered window on every call, whether or not anything in it waits, and what waits is
        the framework's own to know. The drop-shadow strips are the ones that stay open: each
        is drawn again only when its size changed or it was shown again, the only times it
        asks to be repainted, since its picture depends on nothing else. Any other such window
        (a translucent menu, say) may change at any time and is drawn at the pacer's rate while
        it is open.
    */
    static bool hasRepaintWaiting (juce::ComponentPeer& peer, PacedWindow& window)
    {
        auto& component = peer.getComponent();

        if (component.isOpaque() || ! isDropShadow (component))
            return true;

        if (! component.isVisible())
        {
            window.drawnShadowArea.reset();
            return false;
        }

        const auto area = peer.getBounds().withZeroOrigin();

        if (window.drawnShadowArea == area)
            return false;

        window.drawnShadowArea = area;
        return true;
    }

    std::map<juce::uint32, PacedWindow> windows;
};
} // namespace

std::unique_ptr<WindowRepaintPacer> WindowRepaintPacer::create()
{
    return std::make_unique<PacedWindowRepaints>();
}
} // namespace corvanta::platform
