#include "EmbeddedResources.h"

#include <cstring>

namespace corvanta::core
{
uint32_t hashEmbeddedResourceName (const char* resourceName)
{
    uint32_t hash = 0;

    for (auto* c = resourceName; *c != 0; ++c)
        hash = hash * 31u + (uint32_t) (unsigned char) *c;

    return hash;
}

const char* findEmbeddedResource (const EmbeddedFileEntry* table, int tableSize, const char* resourceName, int& size)
{
    size = 0;

    if (resourceName == nullptr || *resourceName == 0)
        return nullptr;

    const auto hash = hashEmbeddedResourceName (resourceName);

    for (int i = 0; i < tableSize; ++i)
    {
        const auto& entry = table[i];

        // The hash only narrows the search: two names can share one, and an unknown
        // name must never be answered with another file.
        if (entry.resourceNameHash == hash && entry.data != nullptr && std::strcmp (entry.resourceName, resourceName) == 0)
        {
            size = entry.size;
            return entry.data;
        }
    }

    return nullptr;
}

const char* embeddedResourceByName (const char* resourceName, int& size)
{
    return findEmbeddedResource (EmbeddedFiles::table, EmbeddedFiles::tableSize, resourceName, size);
}
} // namespace corvanta::core
