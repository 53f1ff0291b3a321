/*
 * Tests replaceFileContent, which puts new content in place of a target file through a set of
 * swappable steps: moveOver, syncFolder and pauseBeforeRetry. The fixture gives each test a fresh
 * temporary folder holding at most a target named settings.xml. Each test wraps the system's own
 * steps in lambdas that record calls, count pauses or make moves fail, and then compares the
 * folder's files through filesInFolder. decideAfterFailedReplacement, which chooses what to do
 * with the files after a failed replacement, is checked apart as a plain table.
 */
#include "platform/FileReplacement.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvanta::platform;

namespace
{
class FileReplacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; createDirectory turns that name into a folder,
        // so no test sees another test's files.
        folder = juce::File::createTempFile ("replacement");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        target = folder.getChildFile ("settings.xml");
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::Result replaceWith (const juce::String& text, const FileReplacementSteps& steps)
    {
        // The length passed is the UTF-8 byte count, not the character count, so every byte of the
        // encoded text is handed over.
        return replaceFileContent (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), steps);
    }

    /** Each file in the folder as its name and content, in the order of their names; the random
        part of a temporary file's name is left out. */
    juce::StringArray filesInFolder() const
    {
        juce::StringArray files;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        {
            auto name = file.getFileName();

            // A temporary name such as settings_temp4821.xml has "_temp" at index 8, so it is cut
            // to its first 13 characters plus ".xml", giving settings_temp.xml, which the expected
            // lists can name.
            if (const auto cut = name.indexOf ("_temp"); cut >= 0)
                name = name.substring (0, cut + 5) + file.getFileExtension();

            files.add (name + ": " + file.loadFileAsString());
        }

        // A case-sensitive sort makes the list independent of the order findChildFiles returns.
        files.sort (false);
        return files;
    }

    /** Empties the folder and, when asked, puts a target holding "old" in it. */
    void startWith (bool targetExists)
    {
        // Only files are removed, and not recursively, so every case of a table starts from the
        // same empty folder.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            file.deleteFile();

        if (targetExists)
            target.replaceWithText ("old");
    }

    /** The system's steps, with the pause between attempts left out. */
    static FileReplacementSteps withoutPause (FileReplacementSteps steps)
    {
        // With the pause replaced by a no-op, tests that retry don't wait between attempts.
        steps.pauseBeforeRetry = [] {};
        return steps;
    }

    juce::File folder;
    juce::File target;
};
} // namespace

// The recorded calls must be exactly one move and then one sync of the folder, and at that sync
// the target must already read "new".
TEST_F (FileReplacementTest, TheFolderIsSyncedAfterTheRenameThatPutsTheNewFileInPlace)
{
    target.replaceWithText ("old");

    // An untouched copy of the system steps lets the wrappers forward to the real steps; calling
    // steps.moveOver inside a lambda stored in steps would call that lambda again.
    const auto system = systemFileReplacementSteps();
    std::vector<juce::String> calls;
    auto steps = withoutPause (system);

    steps.moveOver = [&] (const juce::File& temporary, const juce::File& to, const juce::File& backup)
    {
        calls.push_back ("move");
        return system.moveOver (temporary, to, backup);
    };

    steps.syncFolder = [&] (const juce::File& synced)
    {
        calls.push_back ("sync " + synced.getFileName() + " holding " + target.loadFileAsString());
        return system.syncFolder (synced);
    };

    ASSERT_TRUE (replaceWith ("new", steps).wasOk());
    EXPECT_EQ (calls, (std::vector<juce::String> { "move", "sync " + folder.getFileName() + " holding new" }));
    EXPECT_EQ (filesInFolder(), juce::StringArray ({ "settings.xml: new" }));
}

TEST_F (FileReplacementTest, AFolderThatReportsAFailedSyncFailsTheReplacementWithItsReason)
{
    auto steps = withoutPause (systemFileReplacementSteps());
    // The sync's own failure message must come back unchanged as the replacement's error.
    steps.syncFolder = [] (const juce::File&) { return juce::Result::fail ("the disk reported an error"); };

    const auto replaced = replaceWith ("new", steps);
    EXPECT_TRUE (replaced.failed());
    EXPECT_EQ (replaced.getErrorMessage(), "the disk reported an error");
}

TEST_F (FileReplacementTest, AWriteTheSystemTakesOnlyInPartLeavesTheTargetAsItWasAndNothingBesideIt)
{
    // Files of 4 KB at most: the system takes the part of a write below that and reports no
    // error. Below and above the 16 KB that the framework's file stream would have buffered.
    struct Case
    {
        const char* what;
        int size;
        bool targetExists;
    };

    // 5000 and 40000 bytes both exceed the 4096-byte limit set below.
    const Case cases[] = {
        { "a small file replacing another", 5000, true },
        { "a large file replacing another", 40000, true },
        { "a small file where there was none", 5000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        startWith (c.targetExists);

        const auto content = juce::String::repeatedString ("x", c.size);
        juce::Result replaced = juce::Result::ok();

        {
            // The braces end the limit object's life right after the replacement, before the
            // folder's files are read.
            const corvanta::test::FileSizeLimit limited (4096);
            ASSERT_TRUE (limited.isHeld());
            replaced = replaceWith (content, withoutPause (systemFileReplacementSteps()));
        }

        EXPECT_TRUE (replaced.failed());
        EXPECT_EQ (replaced.getErrorMessage(), "the system does not let Corvanta write a file that large");
        // When the target existed it still reads "old"; when it did not, the folder is empty, so
        // no temporary file remains.
        EXPECT_EQ (filesInFolder(), c.targetExists ? juce::StringArray ({ "settings.xml: old" }) : juce::StringArray());
    }
}

TEST_F (FileReplacementTest, WhatAFailedReplacementLeavesBesideTheTarget)
{
    // The ways Windows' ReplaceFile fails: it may leave the target alone, rename it to the
    // backup name, or, given no backup name, remove it; and every later attempt may fail too.
    enum class Failure
    {
        targetLeftAlone,
        targetRenamedToTheBackup,
        targetRemoved,
        succeedsAtTheThirdAttempt
    };

    struct Case
    {
        const char* what;
        bool targetExists;
        Failure failure;
        bool replaced;
        juce::StringArray filesLeft;
        int pauses;
    };

    // The pause counts expect one pause before each retry: four when every move fails, two when
    // the third move succeeds.
    const Case cases[] = {
        { "target left alone", true, Failure::targetLeftAlone, false, { "settings.xml: old" }, 4 },
        { "target renamed to the backup: it is renamed back", true, Failure::targetRenamedToTheBackup, false, { "settings.xml: old" }, 4 },
        { "target removed: the new content stays beside it", true, Failure::targetRemoved, false, { "settings_temp.xml: new" }, 4 },
        { "no target before: nothing is kept", false, Failure::targetLeftAlone, false, {}, 4 },
        { "a later attempt succeeds", true, Failure::succeedsAtTheThirdAttempt, true, { "settings.xml: new" }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        startWith (c.targetExists);

        const auto system = systemFileReplacementSteps();
        int moves = 0;
        int pauses = 0;
        // Pauses are counted rather than left out, so this case copies the system steps directly.
        auto steps = system;
        steps.moveOver = [&] (const juce::File& temporary, const juce::File& to, const juce::File& backup)
        {
            ++moves;

            // Only the first move harms the target; later moves just fail, except the third move
            // in the success case, which uses the real move.
            if (c.failure == Failure::targetRenamedToTheBackup && moves == 1)
                to.moveFileTo (backup);
            else if (c.failure == Failure::targetRemoved && moves == 1)
                to.deleteFile();
            else if (c.failure == Failure::succeedsAtTheThirdAttempt && moves == 3)
                return system.moveOver (temporary, to, backup);

            return juce::Result::fail ("another program holds the file");
        };
        steps.pauseBeforeRetry = [&] { ++pauses; };

        const auto replaced = replaceWith ("new", steps);
        EXPECT_EQ (replaced.wasOk(), c.replaced);
        // Even after the target was renamed back, the error reported is the failed move's message.
        EXPECT_EQ (replaced.getErrorMessage(), c.replaced ? "" : "another program holds the file");
        EXPECT_EQ (pauses, c.pauses);

        EXPECT_EQ (filesInFolder(), c.filesLeft);
    }
}

TEST (FileReplacement, AFileBesideAMissingTargetIsDeletedOnlyWhenNothingWasLost)
{
    struct Case
    {
        bool targetExisted;
        bool targetExists;
        bool backupExists;
        AfterFailedReplacement decision;
    };

    // A target that still exists means leftovers go; a missing target with a backup is restored; a
    // missing target with no backup keeps everything, so the new content is not lost; no target
    // before means leftovers go.
    const Case cases[] = {
        { true, true, false, AfterFailedReplacement::removeLeftovers },
        { true, true, true, AfterFailedReplacement::removeLeftovers },
        { true, false, true, AfterFailedReplacement::restoreBackup },
        { true, false, false, AfterFailedReplacement::keepEverything },
        { false, false, false, AfterFailedReplacement::removeLeftovers },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("existed ") + (c.targetExisted ? "yes" : "no") + ", exists " + (c.targetExists ? "yes" : "no")
                      + ", backup " + (c.backupExists ? "yes" : "no"));
        EXPECT_EQ (decideAfterFailedReplacement (c.targetExisted, c.targetExists, c.backupExists), c.decision);
    }
}
