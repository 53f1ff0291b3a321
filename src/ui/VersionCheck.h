#pragma once

#include "platform/SmallDownload.h"

#include <vector>

namespace corvanta::ui
{
struct VersionCheckResult
{
    juce::String installedVersion;
    juce::String latestVersion;     // empty when none was read
    bool updateAvailable = false;
};

/** Asks the maker's web site for the latest published version and compares it with this one.

    Nothing here reports a failure: no network, a refused or silent server, a status outside
    200 to 299, a file that is too large or a line that is not a version all end as no update.
*/
struct VersionCheck
{
    static constexpr const char* installedVersion = JUCE_APPLICATION_VERSION_STRING;
    static constexpr const char* versionFilePath = "/Downloads/Corvanta/version.txt";

    /** Where the version file lives, as the build was configured. */
    static juce::String getDefaultOrigin();

    /** The parts of a version ("1.2.0") as digit strings without leading zeros; false when the
        text is not a version. Empty parts ("1..2") are dropped.
    */
    static bool parseVersion (const juce::String& text, std::vector<juce::String>& parts);

    /** -1, 0 or 1; a missing part counts as 0. Parts of any length compare by their value. */
    static int compareVersions (const std::vector<juce::String>& a, const std::vector<juce::String>& b);

    /** The first line of the file that is not empty after trimming, trimmed. */
    static juce::String readLatestVersion (const juce::MemoryBlock& versionFile);

    /** Blocking: fetches origin + versionFilePath and compares. Never on the message thread. */
    static VersionCheckResult checkForUpdate (const juce::String& origin,
                                              const std::atomic<bool>& cancelled,
                                              const platform::SmallDownload::Limits& limits = {});
};
} // namespace corvanta::ui
