// What the program does on its own around its start: it installs the arranger's control map,
// asks for the latest version, and opens its manual when asked.

#include "support/DesktopWindows.h"
#include "support/FakeOpener.h"
#include "support/ProgramWindow.h"
#include "support/ScriptedHttpServer.h"
#include "support/Waiting.h"
#include "ui/TomberControlFile.h"

#include <gtest/gtest.h>

using namespace corvanta::test;
using corvanta::ui::TomberControlFile;

namespace
{
// The limit passed to every wait and to the program's quit in this file; the update server's
// handler also waits this long at most for the window to be drawn.
constexpr int patience = 10000;

// The origin that test builds of the program ask for the version file.
constexpr int updateServerPort = 30180;

// The load's result is not checked, so a file that cannot be read yields an empty block, and
// comparing it with the committed map then fails.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Unlike the other window tests, this fixture builds a new launcher and window for each run, so
// one test can start several programs, or a copy of one, against the same home.
class StartupEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the home folder does not exist until the
        // program or a test writes into it.
        home = juce::File::createTempFile ("home");
        // Kept because the folder tests move the working directory into a temporary install place.
        start = juce::File::getCurrentWorkingDirectory();
    }

    void TearDown() override
    {
        // The window is built on the launcher it was given, so it goes first.
        window = nullptr;
        program = nullptr;
        start.setAsCurrentWorkingDirectory();
        // Removing the home also removes the control map and the settings that the runs wrote.
        home.deleteRecursively();
    }

    // Fails, without starting anything, if a window named Corvanta is still shown once the wait is
    // over; otherwise the new launcher replaces the last one.
    bool run (const juce::File& programFile)
    {
        // The display may still show the window of the run before for a moment after its
        // program ended, and would hand that one out as the new program's window.
        if (! DesktopWindows::waitFor ("Corvanta", false, 0, patience).isEmpty())
            return false;

        // Dropped before the launcher it refers to is replaced.
        window = nullptr;
        program = std::make_unique<ProgramLauncher> (home, programFile);
        window = std::make_unique<ProgramWindow> (*program);
        return program->start() && window->waitUntilShown();
    }

    bool runFakeMidiProgram() { return run (juce::File (CORVANTA_FAKE_MIDI_PROGRAM)); }

    /** The window's QR code is white where it is not dark, unless an overlay dims the window. */
    bool windowIsDimmed() const
    {
        // Pixel brightness is scaled to 0..255, and only the brightest pixel counts: a white
        // module reads 255, so if even the brightest reads below 128, something covers the code.
        const auto area = window->capturePanel (ProgramWindow::qrCode);
        int brightest = 0;

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                brightest = juce::jmax (brightest, juce::roundToInt (area.getPixelAt (x, y).getBrightness() * 255.0f));

        return brightest < 128;
    }

    // Where the program installs the arranger's control map inside the test's home.
    juce::File controlMap() const { return home.getChildFile ("Documents/Tomber/Control/Corvanta.xml"); }

    juce::File home, start;
    std::unique_ptr<ProgramLauncher> program;
    std::unique_ptr<ProgramWindow> window;
};
} // namespace

TEST_F (StartupEndToEnd, TheControlMapIsInstalledOnceAndAUsersEditIsKept)
{
    const auto committed = bytesOf (juce::File (CORVANTA_SOURCE_DIR).getChildFile ("resources/Corvanta.xml"));
    const auto digest = TomberControlFile::digestOf (committed);

    // The first call has no program to end; each later call expects the last run to have quit with
    // 0 before starting the next one.
    const auto restart = [this]
    {
        if (program != nullptr)
        {
            EXPECT_EQ (program->terminate(), 0);
        }

        return run (ProgramLauncher::getProgramFile());
    };

    ASSERT_TRUE (restart());
    EXPECT_TRUE (bytesOf (controlMap()) == committed);
    // The settings record the digest of the map that was written, under the control file's key.
    EXPECT_EQ (program->readSettings()[TomberControlFile::hashKey], digest);

    const juce::String edited ("<lib::midi_controls_map leds_output_id=\"Mine\"/>\r\n");
    // No byte-order mark and no line-ending conversion, so the file holds exactly the edited text,
    // its CRLF included.
    ASSERT_TRUE (controlMap().replaceWithText (edited, false, false, nullptr));
    ASSERT_TRUE (restart());
    EXPECT_EQ (controlMap().loadFileAsString(), edited) << "kept over a restart";

    ASSERT_TRUE (controlMap().deleteFile());
    ASSERT_TRUE (restart());
    EXPECT_TRUE (bytesOf (controlMap()) == committed) << "a deleted map is written again";

    EXPECT_EQ (program->terminate(), 0);
    ASSERT_TRUE (controlMap().replaceWithText (edited, false, false, nullptr));
    auto settings = program->readSettings();
    // A 64-character value that is not the committed map's digest: with that record, the program
    // replaces the edited file and writes its own digest again.
    settings.set (TomberControlFile::hashKey, juce::String::repeatedString ("ab", 32));
    ASSERT_TRUE (program->writeSettings (settings));
    ASSERT_TRUE (restart());
    EXPECT_TRUE (bytesOf (controlMap()) == committed) << "another map was installed last";
    EXPECT_EQ (program->readSettings()[TomberControlFile::hashKey], digest);

    EXPECT_EQ (program->terminate(), 0);
    // A folder in the map's place, with no digest recorded, must survive the start and leave no
    // digest behind.
    ASSERT_TRUE (controlMap().deleteFile() && controlMap().createDirectory());
    settings = program->readSettings();
    settings.remove (TomberControlFile::hashKey);
    ASSERT_TRUE (program->writeSettings (settings));
    ASSERT_TRUE (restart());
    EXPECT_TRUE (controlMap().isDirectory()) << "a folder of that name is left alone";
    EXPECT_FALSE (program->readSettings().containsKey (TomberControlFile::hashKey));
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (StartupEndToEnd, OnlyANewerPublishedVersionShowsTheUpdatePanel)
{
    // The first line is a newer version, but the body is padded with '9' to 10 MiB, and an answer
    // this large must not show the panel.
    std::string tenMegabytes ("9.9.9\n");
    tenMegabytes.resize (10 * 1024 * 1024, '9');

    struct Case
    {
        const char* published;
        std::string body;
        bool shown;
    };

    // Only a plain newer number shows the panel; an equal version, a prefixed version, binary
    // bytes and an oversized body must not.
    const Case cases[] = {
        { "1.0.1", "1.0.1\n", true },
        { "1.0.0", "1.0.0\n", false },
        { "v2", "v2\n", false },
        { "garbage", std::string ("\x7f" "ELF\x02\x01\x01\x00\x00", 9), false },
        { "ten megabytes", tenMegabytes, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.published);
        // Each case starts with an empty home, so nothing one run saved affects the next.
        home.deleteRecursively();

        // The answer waits until the window is drawn: a panel shown before that would dim the
        // title that tells a drawn window.
        juce::WaitableEvent windowDrawn;
        ScriptedHttpServer server ([&c, &windowDrawn] (const juce::String&)
                                   {
                                       windowDrawn.wait (patience);
                                       return ScriptedHttpServer::respond (200, c.body);
                                   },
                                   updateServerPort);
        // The program asks only this port, so a server that had to take another one would never be
        // asked.
        ASSERT_EQ (server.getPort(), updateServerPort);
        const auto started = runFakeMidiProgram();
        // Signalled whether or not the start succeeded, so the handler never waits out its full
        // patience for a window that failed.
        windowDrawn.signal();
        ASSERT_TRUE (started);
        // Exactly one request: the program asks once per start.
        ASSERT_TRUE (waitFor ([&] { return server.getRequestCount() == 1; }, patience));

        if (c.shown)
        {
            EXPECT_TRUE (waitFor ([&] { return windowIsDimmed(); }, patience));
            window->keepScreenshot ("update-available");
        }
        else
        {
            // Time enough for an answer that arrived to be shown.
            EXPECT_FALSE (waitFor ([&] { return windowIsDimmed(); }, 1000));
        }

        EXPECT_EQ (program->terminate(), 0);
    }
}

TEST_F (StartupEndToEnd, AServerThatNeverAnswersDoesNotHoldUpQuitting)
{
    // The reply asks the server to keep the connection open and send nothing, so the program's
    // request stays waiting.
    ScriptedHttpServer silent ([] (const juce::String&) { return ScriptedHttpServer::Reply { {}, true }; }, updateServerPort);
    ASSERT_EQ (silent.getPort(), updateServerPort);
    ASSERT_TRUE (runFakeMidiProgram());
    ASSERT_TRUE (waitFor ([&] { return silent.getRequestCount() == 1; }, patience));

    const auto quitting = juce::Time::getMillisecondCounter();
    // The launcher is allowed 20 seconds, yet the quit must finish in under 10 by the millisecond
    // counter, whose unsigned result needs the unsigned literal.
    EXPECT_EQ (program->terminate (20000), 0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - quitting, 10000u);
}

TEST_F (StartupEndToEnd, TheUserManualButtonHandsTheBuiltManualToTheViewer)
{
    FakeOpener opener;
    ASSERT_TRUE (runFakeMidiProgram());

    ASSERT_TRUE (window->clickPanel (ProgramWindow::userManualButton));
    const auto manual = juce::File (CORVANTA_FAKE_MIDI_PROGRAM).getSiblingFile ("User Manual.pdf");
    // The opener's log holds one bracketed path per document it was handed, so this is exactly one
    // call with the built manual beside the program.
    EXPECT_EQ (opener.waitForLog (patience), "[" + manual.getFullPathName() + "]\n");
    // When the viewer opens the manual, no warning window appears.
    EXPECT_TRUE (DesktopWindows::find ("User Manual", true).isEmpty());
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (StartupEndToEnd, AViewerThatCannotBeFoundIsToldInAWarning)
{
    // xdg-open's answer when no application takes the document.
    FakeOpener opener (3);
    ASSERT_TRUE (runFakeMidiProgram());

    ASSERT_TRUE (window->clickPanel (ProgramWindow::userManualButton));
    EXPECT_TRUE (opener.waitForLog (patience).isNotEmpty());
    // Exactly one warning window, seen after the opener was actually run.
    EXPECT_EQ (DesktopWindows::waitFor ("User Manual", true, 1, patience).size(), 1);
    window->keepScreenshot ("user-manual-no-viewer");
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (StartupEndToEnd, AFolderNameThatLooksLikeACommandRunsNothing)
{
    FakeOpener opener;
    juce::TemporaryFile place ("install");
    // Shell command substitutions in the folder name: if the path were run by a shell, files named
    // x or y would appear under the working directory set below.
    const auto folder = place.getFile().getChildFile ("$(touch x); `touch y`");
    ASSERT_TRUE (folder.createDirectory());

    const auto copy = folder.getChildFile ("corvanta_fake_midi_program");
    ASSERT_TRUE (juce::File (CORVANTA_FAKE_MIDI_PROGRAM).copyFileTo (copy) && copy.setExecutePermission (true));
    ASSERT_TRUE (juce::File (CORVANTA_FAKE_MIDI_PROGRAM).getSiblingFile ("User Manual.pdf").copyFileTo (folder.getChildFile ("User Manual.pdf")));
    // Relative paths in those commands would land here, which the search below covers, subfolders
    // included.
    ASSERT_TRUE (place.getFile().setAsCurrentWorkingDirectory());

    ASSERT_TRUE (run (copy));
    ASSERT_TRUE (window->clickPanel (ProgramWindow::userManualButton));
    EXPECT_EQ (opener.waitForLog (patience), "[" + folder.getChildFile ("User Manual.pdf").getFullPathName() + "]\n");

    // Zero across both names means neither substitution ran anywhere under the install place.
    EXPECT_EQ (place.getFile().findChildFiles (juce::File::findFilesAndDirectories, true, "x").size()
                 + place.getFile().findChildFiles (juce::File::findFilesAndDirectories, true, "y").size(), 0);
    EXPECT_EQ (program->terminate(), 0);
}

TEST_F (StartupEndToEnd, WithoutAManualTheWarningSaysItIsNotInstalled)
{
    FakeOpener opener;
    juce::TemporaryFile place ("install");
    ASSERT_TRUE (place.getFile().createDirectory());

    // Only the program is copied, without the manual beside it.
    const auto copy = place.getFile().getChildFile ("corvanta_fake_midi_program");
    ASSERT_TRUE (juce::File (CORVANTA_FAKE_MIDI_PROGRAM).copyFileTo (copy) && copy.setExecutePermission (true));
    ASSERT_TRUE (place.getFile().setAsCurrentWorkingDirectory());

    ASSERT_TRUE (run (copy));
    ASSERT_TRUE (window->clickPanel (ProgramWindow::userManualButton));
    EXPECT_EQ (DesktopWindows::waitFor ("User Manual", true, 1, patience).size(), 1);
    window->keepScreenshot ("user-manual-missing");
    // The opener's log never exists, so no viewer was run for a missing manual.
    EXPECT_FALSE (opener.log().existsAsFile());
    EXPECT_EQ (program->terminate(), 0);
}
