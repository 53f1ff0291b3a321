#include "TomberControlFile.h"

#include "core/EmbeddedResources.h"
#include "platform/FileReplacement.h"

#include <juce_cryptography/juce_cryptography.h>

namespace corvanta::ui
{
juce::File TomberControlFile::getTarget (const juce::File& documentsFolder)
{
    return documentsFolder.getChildFile ("Tomber").getChildFile ("Control").getChildFile ("Corvanta.xml");
}

juce::String TomberControlFile::digestOf (const juce::MemoryBlock& map)
{
    return juce::SHA256 (map).toHexString();
}

void TomberControlFile::install (const juce::File& documentsFolder, const juce::MemoryBlock& map, settings::ManagedPropertiesFile& store)
{
    // Without a documents folder the path would be built from nothing: better not to write at all.
    if (map.isEmpty() || documentsFolder.getFullPathName().isEmpty())
        return;

    const auto target = getTarget (documentsFolder);

    if (! target.getParentDirectory().createDirectory())
        return;

    const auto digest = digestOf (map);

    if (target.existsAsFile() && store.getValue (hashKey) == digest)
        return;

    // Replacing would remove an empty folder of that name to put the file in its place.
    if (target.isDirectory())
        return;

    // The framework's own replacement would put a map the disk took only in part in the
    // arranger's folder; this one puts it there only when every byte is on the disk.
    if (platform::replaceFileContent (target, map.getData(), map.getSize()).failed())
        return;

    store.setValue (hashKey, digest);
    store.saveIfStillNeeded();
}

juce::MemoryBlock TomberControlFile::getEmbeddedMap()
{
    int size = 0;
    const auto* data = core::embeddedResourceByName ("Corvanta_xml", size);

    if (data == nullptr || size <= 0)
        return {};

    return { data, (size_t) size };
}
} // namespace corvanta::ui
