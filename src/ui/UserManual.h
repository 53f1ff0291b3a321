#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvanta::ui
{
/** Finds "User Manual.pdf" where an installation or a build puts it, and opens it with the
    system's viewer.

    The program does not know where it was installed, so it looks in a fixed list of places:
    the installation folder, beside the program and in its "Resources" folder, then in the
    folders above the working folder and above the program.
*/
struct UserManual
{
    static constexpr const char* fileName = "User Manual.pdf";

    /** The folders the search starts from. */
    struct Places
    {
        juce::File applicationsFolder;  // where programs are installed
        juce::File programFolder;       // the running program's folder
        juce::File workingFolder;

        static Places ofThisProgram();
    };

    /** Every place to look, in order, each once. */
    static juce::Array<juce::File> listCandidates (const Places& places);

    /** Adds the start folder and up to 11 folders above it, nearest first, each with its
        "Resources" folder. */
    static void addCandidates (const juce::File& startFolder, juce::Array<juce::File>& candidates);

    /** The first candidate that is a file, or an empty file when there is none. */
    static juce::File find (const Places& places);

    /** Hands the manual to the system's viewer; false with the sentence to show otherwise.
        When the viewer's opener fails only after it started, onLaterFailure gets that sentence,
        on another thread. */
    static bool open (const Places& places, juce::String& error,
                      std::function<void (const juce::String& error)> onLaterFailure = nullptr);
};
} // namespace corvanta::ui
