/*
 * Finds the user manual by building an ordered list of candidate paths from three folders and
 * taking the first that exists, then opens it with the platform's default application. The order
 * sets the priority: the installed location under the applications folder, then the program folder
 * and its Resources folder, then each folder up from the working folder, then each folder up from
 * the program folder.
 */
#include "UserManual.h"

#include "platform/ShellOpen.h"

namespace corvanta::ui
{
namespace
{
constexpr int foldersToWalk = 12;

// Empty paths are dropped, and a repeated path keeps only its first, higher-priority place.
void addOnce (const juce::File& candidate, juce::Array<juce::File>& candidates)
{
    // juce::File compares paths as the platform does: without regard to case on Windows.
    if (candidate.getFullPathName().isNotEmpty())
        candidates.addIfNotAlreadyThere (candidate);
}
} // namespace

UserManual::Places UserManual::Places::ofThisProgram()
{
    return { juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory),
             juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
             juce::File::getCurrentWorkingDirectory() };
}

void UserManual::addCandidates (const juce::File& startFolder, juce::Array<juce::File>& candidates)
{
    auto folder = startFolder;

    // Walks up at most 12 folders, trying the manual and Resources/manual in each; a root is its
    // own parent, which ends the walk early.
    for (int i = 0; i < foldersToWalk && folder.getFullPathName().isNotEmpty(); ++i)
    {
        addOnce (folder.getChildFile (fileName), candidates);
        addOnce (folder.getChildFile ("Resources").getChildFile (fileName), candidates);

        const auto parent = folder.getParentDirectory();

        if (parent == folder)
            break;

        folder = parent;
    }
}

juce::Array<juce::File> UserManual::listCandidates (const Places& places)
{
    juce::Array<juce::File> candidates;

    // Without an applications folder this would be a path built from nothing: skip it.
    if (places.applicationsFolder.getFullPathName().isNotEmpty())
        addOnce (places.applicationsFolder.getChildFile ("Halvorn Sonic").getChildFile ("Corvanta").getChildFile (fileName), candidates);

    if (places.programFolder.getFullPathName().isNotEmpty())
    {
        addOnce (places.programFolder.getChildFile (fileName), candidates);
        addOnce (places.programFolder.getChildFile ("Resources").getChildFile (fileName), candidates);
    }

    addCandidates (places.workingFolder, candidates);
    addCandidates (places.programFolder, candidates);
    return candidates;
}

juce::File UserManual::find (const Places& places)
{
    for (const auto& candidate : listCandidates (places))
        if (candidate.existsAsFile())
            return candidate;

    return {};
}

bool UserManual::open (const Places& places, juce::String& error, std::function<void (const juce::String& error)> onLaterFailure)
{
    const juce::String cannotOpen ("Could not open User Manual.pdf.");
    error.clear();
    const auto manual = find (places);

    // A default File from find means no candidate existed.
    if (manual == juce::File() || ! manual.existsAsFile())
    {
        error = "User Manual.pdf is not installed with Corvanta.";
        return false;
    }

    // The path goes to the viewer as one argument; nothing in it is ever run.
    juce::String openError;
    std::function<void()> onOpenerFailed;

    // Wraps the later-failure callback so it receives the same message as an immediate failure;
    // when none is given, none is passed on.
    if (onLaterFailure != nullptr)
        onOpenerFailed = [onLaterFailure = std::move (onLaterFailure), cannotOpen] { onLaterFailure (cannotOpen); };

    // An immediate failure to open returns false with cannotOpen in error.
    if (! platform::openWithDefaultApplication (manual.getFullPathName(), openError, std::move (onOpenerFailed)))
    {
        error = cannotOpen;
        return false;
    }

    return true;
}
} // namespace corvanta::ui
