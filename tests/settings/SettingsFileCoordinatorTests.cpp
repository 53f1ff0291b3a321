/*
 * Drives the settings file coordinator through its save and load flows without real windows. The
 * fake dialogs and message boxes only record each request together with its completion, and a test
 * then plays the user's choice by calling that completion. A chosen file saves or imports, an
 * empty juce::File stands for a cancelled dialog, and a question's answer callback stands for the
 * replace prompt. Across calls the coordinator remembers the folder of the last successful save or
 * load and opens the next dialog there, and results that arrive after it is destroyed do nothing.
 */
#include "settings/SettingsFileCoordinator.h"
#include "support/SettingsStoreForTests.h"

#include <gtest/gtest.h>

using namespace corvanta::settings;

namespace
{
struct DialogRequest
{
    bool forSaving = false;
    juce::String title;
    juce::File initial;
    juce::String pattern;
    SettingsFileCoordinator::FileDialog::Completion completion;
};

struct Question
{
    juce::String title;
    juce::String message;
    std::function<void (bool)> answer;
};

/** Records every dialog the coordinator opens; the test then plays the user's choice. */
struct Recorded
{
    std::vector<DialogRequest> dialogs;
    std::vector<std::pair<juce::String, juce::String>> warnings;
    std::vector<Question> questions;
};

class FakeFileDialog final : public SettingsFileCoordinator::FileDialog
{
public:
    explicit FakeFileDialog (Recorded& recordedToUse) : recorded (recordedToUse) {}

    void chooseFileToLoad (const juce::String& title, const juce::File& initialFolder, const juce::String& pattern, Completion completion) override
    {
        recorded.dialogs.push_back ({ false, title, initialFolder, pattern, std::move (completion) });
    }

    void chooseFileToSave (const juce::String& title, const juce::File& initialFile, const juce::String& pattern, Completion completion) override
    {
        recorded.dialogs.push_back ({ true, title, initialFile, pattern, std::move (completion) });
    }

private:
    // Both fakes write into the fixture's one record, so requests from any coordinator a test
    // builds land in the same lists.
    Recorded& recorded;
};

class FakeMessageBoxes final : public SettingsFileCoordinator::MessageBoxes
{
public:
    explicit FakeMessageBoxes (Recorded& recordedToUse) : recorded (recordedToUse) {}

    void showWarning (const juce::String& title, const juce::String& message) override
    {
        recorded.warnings.emplace_back (title, message);
    }

    void askToReplace (const juce::String& title, const juce::String& message, std::function<void (bool)> onAnswer) override
    {
        recorded.questions.push_back ({ title, message, std::move (onAnswer) });
    }

private:
    Recorded& recorded;
};

class SettingsFileCoordinatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        corvanta::test::clearSettingsStore();
        // createTempFile only picks an unused name; createDirectory turns it into a folder for
        // this test's files.
        folder = juce::File::createTempFile ("coordinator");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        coordinator = makeCoordinator ([this] { ++loadedCalls; });
    }

    void TearDown() override
    {
        // Destroyed before the folder is deleted, reversing the order of SetUp.
        coordinator.reset();
        folder.deleteRecursively();
    }

    std::unique_ptr<SettingsFileCoordinator> makeCoordinator (std::function<void()> onLoaded)
    {
        // The coordinator gets the fixture's four settings objects, which it imports into and
        // exports from, and takes ownership of both fakes.
        return std::make_unique<SettingsFileCoordinator> (controls, appearance, webInterface, directories, std::move (onLoaded),
                                                          std::make_unique<FakeFileDialog> (recorded),
                                                          std::make_unique<FakeMessageBoxes> (recorded));
    }

    juce::File writeSettingsFile (const juce::String& name, int paletteVelocity)
    {
        const auto file = folder.getChildFile (name);
        file.getParentDirectory().createDirectory();
        // The smallest file these tests import: version 2, an appearance element carrying only the
        // palette velocity, and one control, so a successful import shows as a changed palette
        // velocity.
        file.replaceWithText ("<CORVANTA_SETTINGS version=\"2\"><APPEARANCE paletteVelocity=\"" + juce::String (paletteVelocity)
                              + "\"/><WEB_CONTROLS><CONTROL identifier=\"control-1\"/></WEB_CONTROLS></CORVANTA_SETTINGS>");
        return file;
    }

    DialogRequest& lastDialog()
    {
        EXPECT_FALSE (recorded.dialogs.empty());
        return recorded.dialogs.back();
    }

    juce::File folder;
    WebControlSettings controls;
    FeedbackAppearanceSettings appearance;
    WebInterfaceSettings webInterface;
    PresetDirectorySettings directories;
    Recorded recorded;
    int loadedCalls = 0;
    std::unique_ptr<SettingsFileCoordinator> coordinator;
};
} // namespace

TEST_F (SettingsFileCoordinatorTest, FirstSaveOpensOnTheDefaultNameInTheDefaultFolder)
{
    coordinator->save();

    // The default folder is a fixed subfolder of the user's documents folder; the first save
    // creates it so the dialog can open inside it.
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Halvorn Sonic/Corvanta");
    ASSERT_EQ (recorded.dialogs.size(), 1u);
    EXPECT_TRUE (lastDialog().forSaving);
    EXPECT_EQ (lastDialog().title, "Save Corvanta settings");
    EXPECT_EQ (lastDialog().initial, defaultFolder.getChildFile ("Corvanta Settings.corvanta"));
    EXPECT_EQ (lastDialog().pattern, "*.corvanta");
    EXPECT_TRUE (defaultFolder.isDirectory());
}

TEST_F (SettingsFileCoordinatorTest, SavingUnderANameWithoutExtensionWritesItAndRemembersTheFolder)
{
    const auto otherFolder = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (otherFolder.createDirectory().wasOk());

    coordinator->save();
    // A name without an extension gets the settings extension before it is written.
    lastDialog().completion (otherFolder.getChildFile ("gig"));

    EXPECT_TRUE (otherFolder.getChildFile ("gig.corvanta").existsAsFile());
    EXPECT_FALSE (otherFolder.getChildFile ("gig").exists());
    EXPECT_TRUE (recorded.warnings.empty());
    EXPECT_TRUE (recorded.questions.empty());

    coordinator->save();
    // Only the folder is remembered: the next dialog proposes the default file name inside it.
    EXPECT_EQ (lastDialog().initial, otherFolder.getChildFile ("Corvanta Settings.corvanta"));
}

TEST_F (SettingsFileCoordinatorTest, ChosenFileIsReplacedWithoutAsking)
{
    const auto existing = folder.getChildFile ("chosen.corvanta");
    existing.replaceWithText ("old");

    coordinator->save();
    // The user picked this exact file in the save dialog, so it is overwritten with no further
    // question.
    lastDialog().completion (existing);

    EXPECT_TRUE (recorded.questions.empty());
    EXPECT_TRUE (existing.loadFileAsString().contains ("CORVANTA_SETTINGS"));
}

TEST_F (SettingsFileCoordinatorTest, AsksBeforeReplacingAFileThatTheExtensionRuleNamed)
{
    const auto existing = folder.getChildFile ("set.corvanta");
    existing.replaceWithText ("keep me");

    coordinator->save();
    // The extension rule turns set.xml into set with the settings extension, a file the user did
    // not pick, so the coordinator asks first and writes nothing until answered.
    lastDialog().completion (folder.getChildFile ("set.xml"));

    ASSERT_EQ (recorded.questions.size(), 1u);
    EXPECT_EQ (recorded.questions[0].title, "Settings");
    EXPECT_TRUE (recorded.questions[0].message.contains ("set.corvanta"));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");

    // A no leaves the file as it was and does not count as a save, so the next dialog does not
    // start in this folder.
    recorded.questions[0].answer (false);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    coordinator->save();
    EXPECT_NE (lastDialog().initial.getParentDirectory(), folder);

    coordinator->save();
    // A name with no extension maps to the same existing file, so a second question follows;
    // answering yes writes it and makes this the remembered folder.
    lastDialog().completion (folder.getChildFile ("set"));
    ASSERT_EQ (recorded.questions.size(), 2u);
    recorded.questions[1].answer (true);
    EXPECT_TRUE (existing.loadFileAsString().contains ("CORVANTA_SETTINGS"));

    coordinator->save();
    EXPECT_EQ (lastDialog().initial, folder.getChildFile ("Corvanta Settings.corvanta"));
}

TEST_F (SettingsFileCoordinatorTest, FailedSaveShowsTheMessageAndKeepsTheFolder)
{
    coordinator->save();
    const auto firstInitial = lastDialog().initial;
    // The parent folder does not exist, so writing fails and the warning carries the exporter's
    // message.
    lastDialog().completion (folder.getChildFile ("no-such-folder/settings.corvanta"));

    ASSERT_EQ (recorded.warnings.size(), 1u);
    EXPECT_EQ (recorded.warnings[0].first, "Settings");
    EXPECT_EQ (recorded.warnings[0].second, "Could not save the settings file: the folder is missing.");

    coordinator->save();
    // A failed save leaves the remembered folder as it was.
    EXPECT_EQ (lastDialog().initial, firstInitial);
}

TEST_F (SettingsFileCoordinatorTest, LoadImportsRemembersTheFolderAndTellsTheOwnerOnce)
{
    const auto file = writeSettingsFile ("sets/live.corvanta", 42);

    coordinator->load();
    ASSERT_EQ (recorded.dialogs.size(), 1u);
    EXPECT_FALSE (lastDialog().forSaving);
    EXPECT_EQ (lastDialog().title, "Load Corvanta settings");
    EXPECT_EQ (lastDialog().pattern, "*.corvanta");
    // The load dialog starts at the default preset folder itself, not at a file in it.
    EXPECT_EQ (lastDialog().initial, PresetDirectorySettings::getDefaultDirectory());

    lastDialog().completion (file);

    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 42);
    // The owner callback runs once per successful import.
    EXPECT_EQ (loadedCalls, 1);
    EXPECT_TRUE (recorded.warnings.empty());

    coordinator->load();
    EXPECT_EQ (lastDialog().initial, file.getParentDirectory());
}

TEST_F (SettingsFileCoordinatorTest, RejectedLoadWarnsAndChangesNothing)
{
    const auto good = writeSettingsFile ("good/one.corvanta", 42);
    coordinator->load();
    lastDialog().completion (good);
    ASSERT_EQ (loadedCalls, 1);

    const auto bad = folder.getChildFile ("bad/two.corvanta");
    bad.getParentDirectory().createDirectory();
    // Well-formed XML whose root is not the settings element.
    bad.replaceWithText ("<SETTINGS/>");

    // Raw bytes of the settings store, so any partial import of the rejected file would show.
    const auto before = corvanta::test::readSettingsFileBytes();
    coordinator->load();
    lastDialog().completion (bad);

    ASSERT_EQ (recorded.warnings.size(), 1u);
    EXPECT_EQ (recorded.warnings[0].first, "Settings");
    EXPECT_EQ (recorded.warnings[0].second, "This is not a Corvanta settings file.");
    EXPECT_EQ (loadedCalls, 1);
    EXPECT_TRUE (corvanta::test::readSettingsFileBytes() == before);

    coordinator->load();
    // The rejected file's folder is not remembered; the last good one still is.
    EXPECT_EQ (lastDialog().initial, good.getParentDirectory());
}

TEST_F (SettingsFileCoordinatorTest, AFileThatWouldStallTheXmlParserIsRefusedWithTheWarning)
{
    const auto file = folder.getChildFile ("shared.corvanta");
    // XML with a processing instruction and bare text after the controls inside the root; it must
    // be refused with the same warning as a foreign file, with no callback and the store
    // untouched.
    ASSERT_TRUE (file.replaceWithText ("<CORVANTA_SETTINGS version=\"2\"><APPEARANCE/><WEB_CONTROLS><CONTROL identifier=\"control-1\"/>"
                                       "</WEB_CONTROLS><?x?>U</CORVANTA_SETTINGS>"));
    const auto before = corvanta::test::readSettingsFileBytes();

    coordinator->load();
    lastDialog().completion (file);

    ASSERT_EQ (recorded.warnings.size(), 1u);
    EXPECT_EQ (recorded.warnings[0].first, "Settings");
    EXPECT_EQ (recorded.warnings[0].second, "This is not a Corvanta settings file.");
    EXPECT_EQ (loadedCalls, 0);
    EXPECT_TRUE (corvanta::test::readSettingsFileBytes() == before);
}

TEST_F (SettingsFileCoordinatorTest, CancelledDialogsDoNothing)
{
    const auto before = corvanta::test::readSettingsFileBytes();

    coordinator->load();
    // An empty juce::File is how a dialog reports cancel; both flows must then do nothing at all.
    lastDialog().completion (juce::File());
    coordinator->save();
    lastDialog().completion (juce::File());

    EXPECT_EQ (loadedCalls, 0);
    EXPECT_TRUE (recorded.warnings.empty());
    EXPECT_TRUE (corvanta::test::readSettingsFileBytes() == before);
}

TEST_F (SettingsFileCoordinatorTest, LoadWithoutAnOwnerCallbackStillImports)
{
    // A second coordinator with a null owner callback; it shares the record, so lastDialog is its
    // dialog.
    auto withoutCallback = makeCoordinator (nullptr);
    withoutCallback->load();
    lastDialog().completion (writeSettingsFile ("quiet.corvanta", 9));

    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 9);
}

TEST_F (SettingsFileCoordinatorTest, ResultsArrivingAfterTheCoordinatorIsGoneAreIgnored)
{
    const auto file = writeSettingsFile ("late.corvanta", 42);
    const auto saved = folder.getChildFile ("late-save.corvanta");

    coordinator->load();
    // Completions are copied out so they can be called after the coordinator that issued them is
    // destroyed.
    auto loadCompletion = lastDialog().completion;
    coordinator->save();
    auto saveCompletion = lastDialog().completion;

    coordinator.reset();
    loadCompletion (file);
    saveCompletion (saved);

    EXPECT_EQ (loadedCalls, 0);
    // Still the factory value 7, so the late load imported nothing; the checks below show the late
    // save wrote no file and raised no warning.
    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 7);
    EXPECT_FALSE (saved.exists());
    EXPECT_TRUE (recorded.warnings.empty());
}

TEST_F (SettingsFileCoordinatorTest, AnswerArrivingAfterTheCoordinatorIsGoneIsIgnored)
{
    const auto existing = folder.getChildFile ("answer.corvanta");
    existing.replaceWithText ("keep me");

    coordinator->save();
    lastDialog().completion (folder.getChildFile ("answer"));
    ASSERT_EQ (recorded.questions.size(), 1u);

    coordinator.reset();
    // With the coordinator gone, a yes must not write the file.
    recorded.questions[0].answer (true);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
}

TEST_F (SettingsFileCoordinatorTest, LoadFolderThatWasDeletedFallsBackToTheDefault)
{
    const auto file = writeSettingsFile ("gone/set.corvanta", 42);
    coordinator->load();
    lastDialog().completion (file);

    // Deleting the remembered folder makes the next dialog start at the default again instead of
    // at a missing path.
    ASSERT_TRUE (file.getParentDirectory().deleteRecursively());

    coordinator->load();
    EXPECT_EQ (lastDialog().initial, PresetDirectorySettings::getDefaultDirectory());
}
