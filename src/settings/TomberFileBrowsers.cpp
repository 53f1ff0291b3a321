/*
 * Checks a name against the fixed browser list exactly and case-sensitively, without trimming.
 */
#include "TomberFileBrowsers.h"

#include <algorithm>

namespace corvanta::settings
{
bool TomberFileBrowsers::contains (const juce::String& name)
{
    return std::any_of (names.begin(), names.end(), [&name] (const char* browser) { return name == browser; });
}
} // namespace corvanta::settings
