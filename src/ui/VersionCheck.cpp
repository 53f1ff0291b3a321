/*
 * Decides whether a newer version is published by parsing the installed version into digit parts,
 * fetching the version file from the given origin, taking its first non-empty line and comparing
 * the two part lists. parseVersion feeds compareVersions. checkForUpdate returns early, with
 * updateAvailable left false, when the installed version does not parse or the download is
 * incomplete or not a 2xx reply.
 */
#include "VersionCheck.h"

namespace corvanta::ui
{
bool VersionCheck::parseVersion (const juce::String& text, std::vector<juce::String>& parts)
{
    parts.clear();

    for (auto part : juce::StringArray::fromTokens (text.trim(), ".", ""))
    {
        part = part.trim();

        if (part.isEmpty())
            continue;

        if (! part.containsOnly ("0123456789"))
        {
            // Cleared so that a rejected text leaves no partial list behind for the caller.
            parts.clear();
            return false;
        }

        // Kept as digits, so that a part too long for any integer still compares by its value.
        const auto withoutLeadingZeros = part.trimCharactersAtStart ("0");
        // For example "1.02.000" becomes "1", "2", "0": an all-zero part trims to nothing and is
        // stored as "0".
        parts.push_back (withoutLeadingZeros.isEmpty() ? juce::String ("0") : withoutLeadingZeros);
    }

    return ! parts.empty();
}

int VersionCheck::compareVersions (const std::vector<juce::String>& a, const std::vector<juce::String>& b)
{
    const juce::String zero ("0");

    for (size_t i = 0; i < std::max (a.size(), b.size()); ++i)
    {
        // A missing part stands in as "0", so "1.2" and "1.2.0" compare equal.
        const auto& left = i < a.size() ? a[i] : zero;
        const auto& right = i < b.size() ? b[i] : zero;

        // Without leading zeros, a longer digit string is the larger number: "10" against "9"
        // gives 1 here, where a plain text comparison would put "10" first.
        if (left.length() != right.length())
            return left.length() < right.length() ? -1 : 1;

        if (const auto order = left.compare (right); order != 0)
            return order < 0 ? -1 : 1;
    }

    return 0;
}

juce::String VersionCheck::readLatestVersion (const juce::MemoryBlock& versionFile)
{
    for (const auto& line : juce::StringArray::fromLines (versionFile.toString()))
        if (line.trim().isNotEmpty())
            return line.trim();

    return {};
}

VersionCheckResult VersionCheck::checkForUpdate (const juce::String& origin,
                                                 const std::atomic<bool>& cancelled,
                                                 const platform::SmallDownload::Limits& limits)
{
    VersionCheckResult result;
    result.installedVersion = installedVersion;

    std::vector<juce::String> installed, latest;

    if (! parseVersion (result.installedVersion, installed))
        return result;

    const auto download = platform::SmallDownload::fetch (origin + versionFilePath, limits, cancelled);

    // An incomplete download or a status outside 200 to 299 returns with latestVersion empty.
    if (! download.complete || download.statusCode < 200 || download.statusCode > 299)
        return result;

    result.latestVersion = readLatestVersion (download.body);

    // When the line read is not a version, latestVersion keeps that text but updateAvailable stays
    // false.
    if (parseVersion (result.latestVersion, latest))
        result.updateAvailable = compareVersions (installed, latest) < 0;

    return result;
}
} // namespace corvanta::ui
