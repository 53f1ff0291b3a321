// The real program with its settings folder, or the folder Save Settings writes to, on a small
// disk of its own (a tmpfs in the test's mount namespace) that is filled until the file no longer
// fits: what the user is told, what is left on the disk, and what happens once there is room.

#include "support/BridgeTestClients.h"
#include "support/DesktopWindows.h"
#include "support/ProgramWindowTest.h"
#include "support/ScreenCapture.h"
#include "support/Waiting.h"
#include "ui/UnsavedSettingsWarning.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>

using namespace corvanta;
using test::DesktopWindows;
using test::HttpExchange;

namespace
{
constexpr int patience = 10000;

juce::String nameOfControl (const juce::String& identifier)
{
    return test::requestProgramPage ("POST", "/api/control-configuration", R"({"operation":"get","id":")" + identifier + R"("})")
        .json()["control"]["name"].toString();
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** A tmpfs of the given size mounted on a folder while it lives, which a filler file makes full. */
class SmallDisk
{
public:
    SmallDisk (const juce::File& folderToMountOn, int kilobytes)
        : folder (folderToMountOn)
    {
        folder.createDirectory();
        const auto options = "size=" + juce::String (kilobytes) + "k";
        mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
    }

    ~SmallDisk()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const noexcept { return mounted; }

    juce::int64 freeBytes() const
    {
        struct statvfs status {};
        return ::statvfs (folder.getFullPathName().toRawUTF8(), &status) == 0 ? (juce::int64) (status.f_bavail * status.f_frsize) : -1;
    }

    /** Fills the disk until fewer than the given bytes, and at least one page, are free. */
    bool fillUntilFree (juce::int64 bytesLeft)
    {
        constexpr juce::int64 page = 4096;
        const auto fill = (freeBytes() - bytesLeft / 2) / page * page;
        juce::MemoryBlock zeros ((size_t) juce::jmax ((juce::int64) 0, fill), true);
        return filler().replaceWithData (zeros.getData(), zeros.getSize()) && freeBytes() < bytesLeft && freeBytes() > 0;
    }

    void makeRoom() const { filler().deleteFile(); }

    /** The names of the files on the disk, the filler's left out. */
    juce::StringArray fileNames() const
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (file != filler())
                names.add (file.getFileName());

        names.sort (false);
        return names;
    }

private:
    juce::File filler() const { return folder.getChildFile ("filler"); }

    juce::File folder;
    bool mounted = false;
};

class UnsavedSettingsEndToEnd : public test::ProgramWindowTest
{
protected:
    void TearDown() override
    {
        if (program != nullptr && program->isRunning())
            program->terminate();

        disk = nullptr;
        ProgramWindowTest::TearDown();
    }

    /** What the window shows where the warning goes. */
    juce::Image warningArea() const { return window->capturePanel (ui::UnsavedSettingsWarning::areaInPanel.toFloat()); }

    std::unique_ptr<SmallDisk> disk;
};
} // namespace

TEST_F (UnsavedSettingsEndToEnd, ARenameTheDiskCannotTakeIsAnsweredAsNotSavedWarnedOfInTheWindowAndWrittenOnceThereIsRoom)
{
    const auto store = program->getSettingsFile();
    disk = std::make_unique<SmallDisk> (store.getParentDirectory(), 64);

    if (! disk->isMounted())
        GTEST_SKIP() << "No tmpfs can be mounted here: the test needs its own mount namespace as root.";

    ASSERT_TRUE (program->start() && window->waitUntilShown());
    ASSERT_TRUE (test::waitFor ([] { return test::requestProgramPage ("GET", "/api/connection-state").status == 200; }, patience));

    // A musician's store of named controls, about 12 KB: below the size a buffered write would
    // have taken in one piece.
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ (test::requestProgramPage ("POST", "/api/control-configuration",
                            R"({"operation":"set","id":"control-)" + juce::String (i) + R"(","name":"Verse part )" + juce::String (i)
                                + R"( with a name","messageNumber":)" + juce::String (40 + i) + "}").status, 200);

    const auto withoutWarning = warningArea();
    const auto before = bytesOf (store);
    const auto filesBefore = disk->fileNames();
    ASSERT_TRUE (disk->fillUntilFree (store.getSize()));

    const auto renamed = test::requestProgramPage ("POST", "/api/control-configuration", R"({"operation":"set","id":"control-1","name":"Chorus","messageNumber":41})");
    EXPECT_EQ (renamed.status, 202);
    EXPECT_EQ (renamed.json()["saved"], juce::var (false));
    EXPECT_EQ (renamed.json()["saveError"].toString(),
               "Corvanta could not save this change: the disk is full. It holds until Corvanta quits; Corvanta keeps trying to save it.");
    EXPECT_EQ (nameOfControl ("control-1"), "Chorus");

    // The window warns, for as long as the change is unwritten; the file is as it was, with
    // nothing written in part beside it.
    EXPECT_TRUE (test::waitFor ([&] { return test::ScreenCapture::countDifferentPixels (warningArea(), withoutWarning, 40) > 2000; }, patience));
    window->keepScreenshot ("unsaved-settings-warning");
    EXPECT_TRUE (bytesOf (store) == before);
    EXPECT_EQ (disk->fileNames(), filesBefore);

    // Room again: the program writes it by itself, with no further change, and the warning goes.
    disk->makeRoom();
    EXPECT_TRUE (test::waitFor ([&] { return store.loadFileAsString().contains ("Chorus"); }, 10000));
    EXPECT_TRUE (test::waitFor ([&] { return test::ScreenCapture::countDifferentPixels (warningArea(), withoutWarning, 40) < 50; }, patience));
    window->keepScreenshot ("unsaved-settings-warning-gone");

    EXPECT_EQ (program->terminate(), 0);
    ASSERT_TRUE (program->start());
    ASSERT_TRUE (test::waitFor ([] { return test::requestProgramPage ("GET", "/api/connection-state").status == 200; }, patience));
    EXPECT_EQ (nameOfControl ("control-1"), "Chorus");
    EXPECT_EQ (nameOfControl ("control-2"), "Verse part 2 with a name");
}

TEST_F (UnsavedSettingsEndToEnd, SaveSettingsOntoAFullDiskSaysItFailedAndLeavesTheEarlierBackupWhole)
{
    const auto stick = home.getChildFile ("stick");
    disk = std::make_unique<SmallDisk> (stick, 64);

    if (! disk->isMounted())
        GTEST_SKIP() << "No tmpfs can be mounted here: the test needs its own mount namespace as root.";

    const auto backup = stick.getChildFile ("Stage.corvanta");
    ASSERT_TRUE (backup.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CORVANTA_SETTINGS version=\"2\"/>\n"));
    const auto earlier = bytesOf (backup);
    ASSERT_TRUE (disk->fillUntilFree (8192));

    ASSERT_TRUE (program->start() && window->waitUntilShown());
    ASSERT_TRUE (window->clickPanel (test::ProgramWindow::saveSettingsButton));
    ASSERT_TRUE (DesktopWindows::chooseFileInDialog ("Save Corvanta settings", backup));

    // The export holds about 20 KB: the disk takes part of it, and the message box says so.
    EXPECT_EQ (DesktopWindows::waitFor ("Settings", true, 1, patience).size(), 1);
    window->keepScreenshot ("save-settings-onto-a-full-disk");
    EXPECT_TRUE (bytesOf (backup) == earlier);
    EXPECT_EQ (disk->fileNames(), juce::StringArray ({ "Stage.corvanta" }));
}
