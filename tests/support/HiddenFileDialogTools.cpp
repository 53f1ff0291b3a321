/*
 * Hides zenity and kdialog by bind-mounting one empty, non-executable temporary file over every
 * copy found on the PATH, only when CORVANTA_ISOLATED is set. The destructor detaches those mounts
 * again, and isHidden gives the first setup failure or names any tool still found executable.
 */
#include "HiddenFileDialogTools.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace corvanta::test
{
namespace
{
const juce::StringArray fileDialogTools { "zenity", "kdialog" };

/** Every executable file of that name in a folder of the PATH, as the framework looks for it. */
juce::Array<juce::File> findOnPath (const juce::String& name)
{
    juce::Array<juce::File> found;

    // Relative PATH entries are skipped, and a folder listed twice yields its file only once, so
    // it is bound only once.
    for (auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (const auto file = juce::File (folder).getChildFile (name);
            folder.startsWith ("/") && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0 && ! found.contains (file))
            found.add (file);

    return found;
}
} // namespace

HiddenFileDialogTools::HiddenFileDialogTools()
{
    if (juce::SystemStats::getEnvironmentVariable ("CORVANTA_ISOLATED", {}).isEmpty())
    {
        failure = "The file dialog tools are hidden only inside the isolated namespace of run-isolated.sh.";
        return;
    }

    // Clearing the execute bit makes access(X_OK) fail on each bound path, which is how findOnPath
    // stops finding the tools afterwards.
    if (! standIn.getFile().replaceWithText ({}) || ! standIn.getFile().setExecutePermission (false))
    {
        failure = "The empty file to bind over the tools could not be written.";
        return;
    }

    for (auto& tool : fileDialogTools)
    {
        for (auto& file : findOnPath (tool))
        {
            if (::mount (standIn.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr) != 0)
            {
                failure = "Could not bind a file over " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)) + ".";
                return;
            }

            hidden.add (file);
        }
    }
}

HiddenFileDialogTools::~HiddenFileDialogTools()
{
    for (auto& file : hidden)
        ::umount2 (file.getFullPathName().toRawUTF8(), MNT_DETACH);
}

bool HiddenFileDialogTools::isHidden (juce::String& error) const
{
    error = failure;

    for (auto& tool : fileDialogTools)
        if (error.isEmpty() && ! findOnPath (tool).isEmpty())
            error = tool + " is still on the PATH.";

    return error.isEmpty();
}
} // namespace corvanta::test
