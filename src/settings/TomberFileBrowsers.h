#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace corvanta::settings
{
/** The arranger browsers that have an active file: the ones a page panel can show and the ones
    a page can activate a file in. Written here only; the arranger client, the REST interface and
    the stored panel assignments all take them from here.
*/
struct TomberFileBrowsers
{
    static constexpr std::array<const char*, 4> names { "styles", "presets", "banks", "lyrics" };

    /** Whether the name is one of them, exactly as written. */
    static bool contains (const juce::String& name);
};
} // namespace corvanta::settings
