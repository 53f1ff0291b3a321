#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::test
{
/** While it lives, the file carries the file system's immutable attribute: no one, root
    included, can rename, replace, write or remove it, as when another program holds it open
    on Windows. Reading it still works.
*/
class ImmovableFile
{
public:
    explicit ImmovableFile (const juce::File& fileToHold);
    ~ImmovableFile();

    /** False when the file system does not keep the attribute; the file is then as it was. */
    bool isHeld() const noexcept { return held; }

    /** Takes the attribute away again, as when the other program lets go. */
    void release();

private:
    juce::File file;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImmovableFile)
};
} // namespace corvanta::test
