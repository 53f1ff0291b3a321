// The version file's origin is set when the program is built (the CMake cache variable
// CORVANTA_UPDATE_ORIGIN). This file holds nothing else, so that a test build can compile it
// again with a loopback origin in place of the maker's site.

#include "VersionCheck.h"

namespace corvanta::ui
{
juce::String VersionCheck::getDefaultOrigin()
{
    return CORVANTA_UPDATE_ORIGIN;
}
} // namespace corvanta::ui
