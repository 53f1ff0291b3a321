#pragma once

#include "EmbeddedFiles.h"

namespace corvanta::core
{
/** The hash under which the embedded-file table files a resource name (x 31 + byte, 32 bits). */
uint32_t hashEmbeddedResourceName (const char* resourceName);

/** Finds a resource in the given table; returns null and sets size to 0 when it is not there. */
const char* findEmbeddedResource (const EmbeddedFileEntry* table, int tableSize, const char* resourceName, int& size);

/** Finds a file compiled into the program by its resource name ("index_html", "Tomber_corvanta").
    Returns null and sets size to 0 for a null, empty or unknown name.
*/
const char* embeddedResourceByName (const char* resourceName, int& size);
} // namespace corvanta::core
