/*
 * Checks how the program finds and opens User Manual.pdf, and what the built manual says. Places
 * holds three folders, the installation folder, the program's folder and the working folder.
 * listCandidates turns them into an ordered path list, addCandidates gives each folder and its
 * Resources subfolder while walking upward, and find returns the first candidate that exists as a
 * file. open hands that file to a viewer, seen through FakeOpener's log, or sets one of two error
 * sentences. The last tests run pdftotext on the typeset manual in the build folder and look for
 * its headings, control names and version.
 */
#include "support/FakeOpener.h"
#include "ui/UserManual.h"

#include <gtest/gtest.h>

#include <cstdlib>

using corvanta::test::FakeOpener;
using corvanta::ui::UserManual;

namespace
{
juce::StringArray pathsOf (const juce::Array<juce::File>& files)
{
    juce::StringArray paths;

    for (const auto& file : files)
        paths.add (file.getFullPathName());

    return paths;
}

// Writes a short PDF header so the candidate exists as a real file; the parent folders are made
// first, because tree paths run several folders deep.
juce::File makeFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("%PDF-1.4\n");
    return file;
}

/** A folder tree of the test's own; gone when the test ends. */
struct Tree
{
    juce::File at (const juce::String& relativePath) const { return root.getFile().getChildFile (relativePath); }

    // The temporary file's name serves as the tree's root; nothing exists under it until a test
    // creates files or folders.
    juce::TemporaryFile root { "manual" };
};
} // namespace

TEST (UserManual, CandidatesRunFromTheInstallationToTheFoldersAboveWithoutRepeats)
{
    // In order: the installation folder, the program's folder and the working folder.
    const UserManual::Places places { juce::File ("/apps"), juce::File ("/build/Corvanta_artefacts/Debug"), juce::File ("/build") };

    // The list has no repeats: /build and / are reached both from the working folder and from the
    // program folder, yet each appears once. Corvanta_artefacts, reached only from the program
    // folder, comes last.
    EXPECT_EQ (pathsOf (UserManual::listCandidates (places)),
               juce::StringArray ({ "/apps/Halvorn Sonic/Corvanta/User Manual.pdf",
                                    "/build/Corvanta_artefacts/Debug/User Manual.pdf",
                                    "/build/Corvanta_artefacts/Debug/Resources/User Manual.pdf",
                                    "/build/User Manual.pdf",
                                    "/build/Resources/User Manual.pdf",
                                    "/User Manual.pdf",
                                    "/Resources/User Manual.pdf",
                                    "/build/Corvanta_artefacts/User Manual.pdf",
                                    "/build/Corvanta_artefacts/Resources/User Manual.pdf" }));
}

TEST (UserManual, TheWalkUpwardStopsAfterTwelveFolders)
{
    juce::Array<juce::File> candidates;
    // From /1/…/14 the walk visits 14 down to /1/2/3, twelve folders, and each gives its own path
    // and its Resources path: 12 × 2 = 24.
    UserManual::addCandidates (juce::File ("/1/2/3/4/5/6/7/8/9/10/11/12/13/14"), candidates);

    ASSERT_EQ (candidates.size(), 24);
    EXPECT_EQ (candidates.getFirst().getFullPathName(), "/1/2/3/4/5/6/7/8/9/10/11/12/13/14/User Manual.pdf");
    EXPECT_EQ (candidates.getLast().getFullPathName(), "/1/2/3/Resources/User Manual.pdf");

    juce::Array<juce::File> none;
    // A default File yields no candidates at all.
    UserManual::addCandidates (juce::File(), none);
    EXPECT_TRUE (none.isEmpty());
}

TEST (UserManual, TheFirstPlaceHoldingTheFileWins)
{
    struct Case
    {
        const char* situation;
        juce::StringArray files;     // relative to the tree
        juce::StringArray folders;
        const char* found;           // empty: none
    };

    // The working folder is work/build/tests/ui, so work lies three folders above it; a folder
    // named User Manual.pdf is passed over for the next real file.
    const Case cases[] = {
        { "installed", { "apps/Halvorn Sonic/Corvanta/User Manual.pdf", "program/User Manual.pdf" }, {}, "apps/Halvorn Sonic/Corvanta/User Manual.pdf" },
        { "in Resources beside the program", { "program/Resources/User Manual.pdf", "work/User Manual.pdf" }, {}, "program/Resources/User Manual.pdf" },
        { "three levels above the working folder", { "work/User Manual.pdf" }, {}, "work/User Manual.pdf" },
        { "a folder of that name", { "work/User Manual.pdf" }, { "program/User Manual.pdf" }, "work/User Manual.pdf" },
        { "nowhere", {}, {}, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        Tree tree;

        for (auto& file : c.files)
            makeFile (tree.at (file));

        for (auto& folder : c.folders)
            tree.at (folder).createDirectory();

        const UserManual::Places places { tree.at ("apps"), tree.at ("program"), tree.at ("work/build/tests/ui") };
        const auto found = UserManual::find (places);

        // An empty expectation means find returns a default File.
        if (juce::String (c.found).isEmpty())
            EXPECT_EQ (found, juce::File());
        else
            EXPECT_EQ (found, tree.at (c.found));
    }
}

TEST (UserManual, TheManualGoesToTheViewerAsOneArgumentAndNothingInItsPathRuns)
{
    FakeOpener opener;
    Tree tree;
    // The folder name is full of shell syntax: if the path went through a shell, a file named x or
    // y would be created.
    const auto manual = makeFile (tree.at ("$(touch x); `touch y` 'quoted' \"double\"/User Manual.pdf"));
    const auto workingFolder = tree.at ("work");
    workingFolder.createDirectory();

    juce::String error;
    ASSERT_TRUE (UserManual::open ({ {}, manual.getParentDirectory(), workingFolder }, error));
    EXPECT_EQ (error, "");

    // The log shows one bracketed argument holding the whole path, not split at its spaces or
    // quotes.
    EXPECT_EQ (opener.waitForLog(), "[" + manual.getFullPathName() + "]\n");
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("y").exists());
    // Searches the whole tree too, in case a command ran with the manual's folder as its working
    // folder.
    EXPECT_EQ (tree.root.getFile().findChildFiles (juce::File::findFilesAndDirectories, true, "x").size(), 0);
}

TEST (UserManual, MissingManualOrViewerHasItsSentence)
{
    Tree tree;
    const auto empty = tree.at ("empty");
    empty.createDirectory();

    juce::String error;
    // With no manual in any folder, open fails before it looks for a viewer.
    EXPECT_FALSE (UserManual::open ({ {}, empty, empty }, error));
    EXPECT_EQ (error, "User Manual.pdf is not installed with Corvanta.");

    // No viewer anywhere on PATH.
    makeFile (empty.getChildFile ("User Manual.pdf"));
    // PATH is restored straight after the call, so later tests and tools find their programs
    // again.
    juce::String savedPath (std::getenv ("PATH"));
    ::setenv ("PATH", empty.getFullPathName().toRawUTF8(), 1);
    const auto opened = UserManual::open ({ {}, empty, empty }, error);
    ::setenv ("PATH", savedPath.toRawUTF8(), 1);

    EXPECT_FALSE (opened);
    EXPECT_EQ (error, "Could not open User Manual.pdf.");
}

namespace
{
/** The typeset manual's text with every run of white space made one space; empty when the
    manual or pdftotext is missing. */
juce::String readTypesetManual()
{
    const auto manual = juce::File (CORVANTA_BINARY_DIR).getChildFile ("manual/User Manual.pdf");
    juce::ChildProcess pdftotext;

    // A missing manual or a missing pdftotext gives empty text, which the tests turn into a hint
    // to build the manual.
    if (! manual.existsAsFile() || ! pdftotext.start (juce::StringArray { "pdftotext", manual.getFullPathName(), "-" }))
        return {};

    juce::StringArray words;
    // Splitting on all white space and joining with single spaces lets phrases match across the
    // line breaks pdftotext keeps.
    words.addTokens (pdftotext.readAllProcessOutput(), " \t\r\n\f", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}
} // namespace

TEST (UserManual, TheBuildTypesetsTheManualWithItsHeadings)
{
    const auto text = readTypesetManual();
    ASSERT_TRUE (text.isNotEmpty()) << "build the corvanta_user_manual target first";

    // The apostrophe in Tomber's heading is a typographic one, so each heading is read as UTF-8
    // before the search.
    for (auto* heading : { "Corvanta User Manual", "Connecting a phone or tablet", "Choosing MIDI devices",
                           "Wi-Fi and USB connection modes", "Using the control page", "Page settings",
                           "Editing a control", "The Corvanta window", "Feedback palette", "The tray icon",
                           "Tomber\u2019s control map", "When something does not work" })
    {
        SCOPED_TRACE (heading);
        EXPECT_TRUE (text.contains (juce::CharPointer_UTF8 (heading)));
    }

    // Every control of the window is explained.
    for (auto* control : { "Refresh devices", "Reset", "Restore Defaults", "Save Settings", "Load Settings", "User Manual",
                           "About", "Color Palette", "Color Intensity", "Haptic Intensity", "Visual Feedback Intensity",
                           "Visual Feedback Length", "MIDI Input (Feedback from Tomber)", "MIDI Output (Controls to Tomber)",
                           "MIDI Input from Surface (Controls)", "MIDI Output to Surface (Feedback)" })
    {
        SCOPED_TRACE (control);
        EXPECT_TRUE (text.contains (control));
    }
}

TEST (UserManual, TheManualNamesTheProgramsVersionAndThePagesTwoFingerSwipe)
{
    const auto text = readTypesetManual();
    ASSERT_TRUE (text.isNotEmpty()) << "build the corvanta_user_manual target first";

    // The build hands the manual the version the program itself reports.
    EXPECT_TRUE (text.contains (juce::String ("Halvorn Sonic Version ") + JUCE_APPLICATION_VERSION_STRING + " "));

    // The page turns its upper pages only under two fingers; one finger plays the controls.
    EXPECT_TRUE (text.contains ("Swipe sideways with two fingers to move one page: to the left towards the browsers page, "
                                "to the right towards the mixer page."));
    // The older one-finger wording must be gone as well.
    EXPECT_FALSE (text.contains ("one finger to move between"));
}
