#include "platform/SingleInstanceHandover.h"

namespace corvanta::platform
{
namespace
{
/** On Windows the framework's own single-instance facility tells the running instance about a
    second start, so every start that gets this far is the primary. */
class FrameworkSingleInstanceHandover final : public SingleInstanceHandover
{
public:
    Role claim (const juce::File&, std::function<void()>) override { return Role::primary; }
};
} // namespace

std::unique_ptr<SingleInstanceHandover> SingleInstanceHandover::create()
{
    return std::make_unique<FrameworkSingleInstanceHandover>();
}

bool SingleInstanceHandover::usesFrameworkSingleInstance()
{
    return true;
}
} // namespace corvanta::platform
