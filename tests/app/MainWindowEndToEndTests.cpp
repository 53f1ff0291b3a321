/*
 * Starts the built program with a temporary home, finds its main window on the display, and checks
 * that window's geometry against the settings file the program writes. Helpers read the four
 * window keys back from that file, seed it in the same XML form, and poll conditions until a
 * timeout. Each test gets a fresh home in SetUp and loses it in TearDown, so runs share settings
 * only when one test starts two launchers on the same home.
 */
#include "support/DesktopWindows.h"
#include "support/ProgramLauncher.h"
#include "support/ProgramStartup.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <thread>

using corvanta::test::DesktopWindows;
using corvanta::test::ProgramLauncher;

namespace
{
// Milliseconds allowed for a start and its window; every wait on a start uses it.
constexpr int startTimeout = 20000;

// A missing key reads as 0 through getIntValue, so a file without bounds gives an empty rectangle
// at the origin.
juce::Rectangle<int> storedBounds (const juce::File& settingsFile)
{
    auto values = ProgramLauncher::readSettingsFile (settingsFile);
    return { values["windowX"].getIntValue(), values["windowY"].getIntValue(),
             values["windowWidth"].getIntValue(), values["windowHeight"].getIntValue() };
}

// Reports whether waitFor saw the condition hold within the timeout, 10000 ms unless given.
bool eventually (const std::function<bool()>& condition, int timeoutMilliseconds = 10000)
{
    return corvanta::test::waitFor (condition, timeoutMilliseconds);
}

// Writes the same PROPERTIES/VALUE name and val form that storedBounds reads, after creating the
// folder; a failing ASSERT_TRUE here leaves only this helper, and the test goes on.
void writeSettings (const juce::File& settingsFile, std::initializer_list<std::pair<const char*, int>> values)
{
    juce::XmlElement root ("PROPERTIES");

    for (auto& [name, value] : values)
    {
        auto* element = root.createNewChildElement ("VALUE");
        element->setAttribute ("name", name);
        element->setAttribute ("val", value);
    }

    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (root.writeTo (settingsFile));
}

class MainWindowEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ProgramLauncher::getProgramFile().existsAsFile()) << "CORVANTA_PROGRAM is not set";
        // Only names a fresh path; the launchers use it as the program's home, and TearDown
        // removes whatever a run left in it.
        home = juce::File::createTempFile ("home");
    }

    void TearDown() override { home.deleteRecursively(); }

    // Gives the window's identifier, or an empty string if the start fails or no placed window
    // shows within startTimeout.
    juce::String startAndFindWindow (ProgramLauncher& program)
    {
        // A seeded file holds bounds before the program has read them: the window counts once
        // the display has it where the file says.
        return program.start() ? corvanta::test::waitForPlacedMainWindow (program, startTimeout) : juce::String();
    }

    juce::File home;
};
} // namespace

TEST_F (MainWindowEndToEnd, FirstStartCentresTheWindowAndStoresItsBounds)
{
    ProgramLauncher program (home);
    const auto window = startAndFindWindow (program);
    ASSERT_TRUE (window.isNotEmpty());

    EXPECT_EQ (DesktopWindows::find ("Corvanta", false).size(), 1);
    // (140, 182) centres 1000 x 660 in a 1280 x 1024 area: (1280 - 1000) / 2 = 140 and (1024 -
    // 660) / 2 = 182, as in the bounds test's matching row.
    EXPECT_EQ (DesktopWindows::getGeometry (window), juce::Rectangle<int> (140, 182, 1000, 660));

    ASSERT_TRUE (program.getSettingsFile().existsAsFile());
    EXPECT_EQ (storedBounds (program.getSettingsFile()), juce::Rectangle<int> (140, 182, 1000, 660));

    // SIGTERM quits through the application's own shutdown, which takes down the handover socket.
    const auto handoverSocket = program.getSettingsFile().getSiblingFile ("Corvanta.socket");
    EXPECT_TRUE (handoverSocket.exists());
    EXPECT_EQ (program.terminate(), 0);
    EXPECT_FALSE (handoverSocket.exists());
}

TEST_F (MainWindowEndToEnd, MovingStoresAtOnceAndARestartRestores)
{
    {
        ProgramLauncher program (home);
        const auto window = startAndFindWindow (program);
        ASSERT_TRUE (window.isNotEmpty());

        ASSERT_TRUE (DesktopWindows::move (window, 200, 150));
        // The file is polled because it is written some time after the move; on failure the
        // message shows both the stored and the actual rectangle.
        EXPECT_TRUE (eventually ([&] { return storedBounds (program.getSettingsFile()).getPosition() == juce::Point<int> (200, 150); }))
            << "stored " << storedBounds (program.getSettingsFile()).toString() << ", window " << DesktopWindows::getGeometry (window).toString();
        EXPECT_EQ (program.terminate(), 0);
    }

    // The first run's window may outlast its program on the display for a moment; taken for
    // the second run's, it would show the stored bounds whatever the second run did.
    ASSERT_TRUE (DesktopWindows::waitFor ("Corvanta", false, 0, startTimeout).isEmpty());

    // Same home, so this run reads what the first run stored.
    ProgramLauncher again (home);
    const auto window = startAndFindWindow (again);
    ASSERT_TRUE (window.isNotEmpty());
    EXPECT_EQ (DesktopWindows::getGeometry (window), juce::Rectangle<int> (200, 150, 1000, 660));
    EXPECT_EQ (again.terminate(), 0);
}

TEST_F (MainWindowEndToEnd, AMoveAsSoonAsTheWindowShowsIsKept)
{
    // A window manager places a window, and a user may drag it, the moment it shows: nothing
    // the program does afterwards may put it back.
    ProgramLauncher program (home);
    ASSERT_TRUE (program.start());
    // Taken the moment one shown window appears, skipping the placed-window wait, so the move
    // races the program's own placement.
    const auto windows = DesktopWindows::waitFor ("Corvanta", true, 1, startTimeout);
    ASSERT_EQ (windows.size(), 1);
    ASSERT_TRUE (DesktopWindows::move (windows[0], 200, 150));

    EXPECT_TRUE (eventually ([&] { return storedBounds (program.getSettingsFile()) == juce::Rectangle<int> (200, 150, 1000, 660); }))
        << "stored " << storedBounds (program.getSettingsFile()).toString();
    EXPECT_EQ (DesktopWindows::getGeometry (windows[0]), juce::Rectangle<int> (200, 150, 1000, 660));
    EXPECT_EQ (program.terminate(), 0);
}

TEST_F (MainWindowEndToEnd, SeededBoundsAreKeptInsideTheScreen)
{
    ProgramLauncher program (home);
    // These come back as 761 x 502 at (0, 0), as in the bounds test's "above and left of the area"
    // row.
    writeSettings (program.getSettingsFile(), { { "windowX", -50 }, { "windowY", -20 }, { "windowWidth", 500 }, { "windowHeight", 400 } });

    const auto window = startAndFindWindow (program);
    ASSERT_TRUE (window.isNotEmpty());
    EXPECT_EQ (DesktopWindows::getGeometry (window), juce::Rectangle<int> (0, 0, 761, 502));
    EXPECT_EQ (storedBounds (program.getSettingsFile()), juce::Rectangle<int> (0, 0, 761, 502));
    EXPECT_EQ (program.terminate(), 0);
}

TEST_F (MainWindowEndToEnd, ClosingHidesAndASecondStartShowsTheWindowAgain)
{
    ProgramLauncher program (home);
    const auto window = startAndFindWindow (program);
    ASSERT_TRUE (window.isNotEmpty());

    // The close button is the rightmost button of the 32-pixel title bar.
    const auto bounds = DesktopWindows::getGeometry (window);
    // 14 pixels in from the right edge and halfway down the bar.
    ASSERT_TRUE (DesktopWindows::click (bounds.getRight() - 14, bounds.getY() + 16));
    EXPECT_EQ (DesktopWindows::waitFor ("Corvanta", true, 0, 10000).size(), 0);
    // Closing only hides the window; the process stays up.
    EXPECT_TRUE (program.isRunning());

    ProgramLauncher second (home);
    ASSERT_TRUE (second.start());
    // The second start exits with 0 within startTimeout instead of staying up with a window of its
    // own.
    EXPECT_EQ (second.waitForExit (startTimeout), 0);

    EXPECT_EQ (DesktopWindows::waitFor ("Corvanta", true, 1, 10000).size(), 1);
    // Exactly one window exists, so the shown one is the first program's.
    EXPECT_EQ (DesktopWindows::find ("Corvanta", false).size(), 1);
    EXPECT_TRUE (program.isRunning());
    EXPECT_EQ (program.terminate(), 0);
}

TEST_F (MainWindowEndToEnd, AnUnreadableSettingsFileIsKeptAside)
{
    ProgramLauncher program (home);
    const auto settingsFile = program.getSettingsFile();
    settingsFile.getParentDirectory().createDirectory();

    // The VALUE element is never closed, so the file cannot be parsed.
    const juce::String garbage ("<PROPERTIES><VALUE name=\"windowX\" val=\"5\"");
    ASSERT_TRUE (settingsFile.replaceWithText (garbage));

    const auto window = startAndFindWindow (program);
    ASSERT_TRUE (window.isNotEmpty());
    // Nothing from the broken file is used, not even its windowX of 5; the window gets the
    // first-start default.
    EXPECT_EQ (DesktopWindows::getGeometry (window), juce::Rectangle<int> (140, 182, 1000, 660));

    // The broken text is kept unchanged under this name, while the settings file itself is written
    // again with the default bounds.
    const auto copy = settingsFile.getSiblingFile ("Corvanta.settings.unreadable-1");
    EXPECT_EQ (copy.loadFileAsString(), garbage);
    EXPECT_EQ (storedBounds (settingsFile), juce::Rectangle<int> (140, 182, 1000, 660));
    EXPECT_EQ (program.terminate(), 0);
}
