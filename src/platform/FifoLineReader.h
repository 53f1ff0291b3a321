#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace corvanta::platform
{
/** Reads the text lines that other processes write into a named pipe (FIFO), on a thread of
    its own, so the process that owns it never waits for a writer.

    Destroying the reader stops its thread; no onLine call runs once the destructor returns.
*/
class FifoLineReader
{
public:
    virtual ~FifoLineReader() = default;

    /** Creates the pipe at path when it is missing and starts reading it. onLine runs on the
        reader's thread once for every complete line, without its line break. Returns nothing,
        with a sentence in error, when the pipe cannot be created or opened.
    */
    static std::unique_ptr<FifoLineReader> create (const juce::File& path,
                                                   std::function<void (const juce::String& line)> onLine,
                                                   juce::String& error);
};
} // namespace corvanta::platform
