#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace corvanta::platform
{
/** Keeps one running instance per user and settings folder.

    The first instance becomes the primary and is told through onAnotherInstanceStarted
    (on a thread of its own) whenever a later start hands over to it. A later start
    finds the primary, hands over and should then end with exit code 0.

    Where the framework already tells the running instance about a second start
    (usesFrameworkSingleInstance), this does nothing and every start is primary.
*/
class SingleInstanceHandover
{
public:
    enum class Role
    {
        primary,
        handedOver,
        failed
    };

    virtual ~SingleInstanceHandover() = default;

    /** Claims the primary role for the given folder, or hands over to the instance that holds it. */
    virtual Role claim (const juce::File& settingsFolder, std::function<void()> onAnotherInstanceStarted) = 0;

    static std::unique_ptr<SingleInstanceHandover> create();

    /** True where the framework's own single-instance facility reports second starts. */
    static bool usesFrameworkSingleInstance();
};
} // namespace corvanta::platform
