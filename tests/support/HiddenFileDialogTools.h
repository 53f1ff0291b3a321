#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::test
{
/** While it lives, zenity and kdialog are hidden from the test's mount namespace: each one on
    the PATH has an empty file that is not executable bound over it, so a program started now
    shows the framework's own file dialog, as on a machine that has neither. Only inside the
    namespace that tests/support/run-isolated.sh makes, whose mounts the machine never sees;
    anywhere else it hides nothing and says so.
*/
class HiddenFileDialogTools
{
public:
    HiddenFileDialogTools();
    ~HiddenFileDialogTools();

    /** Whether no tool is left on the PATH; the error says why otherwise. */
    bool isHidden (juce::String& error) const;

private:
    juce::TemporaryFile standIn { ".not-executable" };
    juce::Array<juce::File> hidden;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HiddenFileDialogTools)
};
} // namespace corvanta::test
