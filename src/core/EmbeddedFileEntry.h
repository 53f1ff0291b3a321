#pragma once

#include <cstdint>

namespace corvanta::core
{
/** One file compiled into the program, addressed by its resource name. */
struct EmbeddedFileEntry
{
    const char* resourceName;
    uint32_t resourceNameHash;
    const char* data;
    int size;
};
} // namespace corvanta::core
