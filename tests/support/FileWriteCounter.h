#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::test
{
/** Counts the times a file is put in place while it lives: each write the framework makes
    (a temporary file moved over the target) or any other creation or replacement of it.
*/
class FileWriteCounter
{
public:
    explicit FileWriteCounter (const juce::File& fileToWatch);
    ~FileWriteCounter();

    /** The writes seen so far. */
    int getCount();

private:
    juce::String name;
    int handle = -1;
    int count = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileWriteCounter)
};
} // namespace corvanta::test
