#include "platform/WindowRepaintPacer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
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
    PacedWindowRepaints() { startTimerHz (paintsPerSecond); }

    ~PacedWindowRepaints() override
    {
        stopTimer();

        for (const auto& [identifier, watch] : watches)
            if (auto* peer = findPeer (identifier))
                peer->removeVBlankListener (watch.get());
    }

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounter();
        std::map<juce::uint32, std::unique_ptr<RefreshWatch>> open;
        std::vector<juce::uint32> silent;

        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);
            const auto identifier = peer->getUniqueID();
            auto watched = watches.extract (identifier);

            if (watched.empty())
            {
                auto watch = std::make_unique<RefreshWatch>();
                peer->addVBlankListener (watch.get());
                open.emplace (identifier, std::move (watch));
            }
            else
            {
                open.insert (std::move (watched));
            }

            if (open[identifier]->isSilent (now))
                silent.push_back (identifier);
        }

        // What is left belonged to windows that are gone, and went with them.
        watches = std::move (open);

        // Painting may handle other messages, which may close windows: each is looked up again.
        for (const auto identifier : silent)
            if (auto* peer = findPeer (identifier))
                peer->performAnyPendingRepaintsNow();
    }

    std::map<juce::uint32, std::unique_ptr<RefreshWatch>> watches;
};
} // namespace

std::unique_ptr<WindowRepaintPacer> WindowRepaintPacer::create()
{
    return std::make_unique<PacedWindowRepaints>();
}
} // namespace corvanta::platform
