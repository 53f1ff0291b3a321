#pragma once

#include "settings/ManagedPropertiesFile.h"

namespace corvanta::ui
{
/** The arranger's control map that the program carries ("Corvanta.xml"), installed into the
    arranger's control folder under the user's documents.

    The map is written when it is missing or when the program carries another map than the one it
    installed last; the digest of what was installed is kept in the settings. A user's own edits
    of the installed file are therefore kept for as long as the program's map stays the same.
*/
struct TomberControlFile
{
    /** The settings key of the installed map's SHA-256 digest (64 lower-case hex digits). */
    static constexpr const char* hashKey = "installedTomberControlFileHash";

    /** Documents/Tomber/Control/Corvanta.xml. */
    static juce::File getTarget (const juce::File& documentsFolder);

    /** The digest as it is stored. */
    static juce::String digestOf (const juce::MemoryBlock& map);

    /** Writes the map when needed, replacing the file only once every byte of the map is on the
        disk, and stores its digest after a successful write. Every failure is silent, leaves the
        file as it was and stores nothing, so the next start tries again; a folder in the file's
        place is left alone.
    */
    static void install (const juce::File& documentsFolder, const juce::MemoryBlock& map, settings::ManagedPropertiesFile& store);

    /** The map compiled into the program. */
    static juce::MemoryBlock getEmbeddedMap();
};
} // namespace corvanta::ui
