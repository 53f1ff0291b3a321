/*
 * Tests the static export and import of a settings file: the exact text layout of a fresh export,
 * the rule that fixes the file extension, failure reporting when the file cannot be written in
 * full, and round trips of changed settings back through import. exportToFile reads the three
 * settings objects and writes the file or fills the error text; importFromFile reads such a file
 * back into the same objects. The last test also has Python read the exported file, so the XML
 * must be acceptable to another reader, not only to the importer.
 */
#include "settings/FactoryDefaults.h"
#include "settings/SettingsFileCoordinator.h"
#include "support/FileSizeLimit.h"
#include "support/SettingsStoreForTests.h"
#include "support/TextEncodings.h"

#include <gtest/gtest.h>

using namespace corvanta::settings;

namespace
{
class SettingsFileExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        corvanta::test::clearSettingsStore();
        folder = juce::File::createTempFile ("export");
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Wraps the static exporter with this fixture's settings objects; on failure it returns false
    // and error holds the message shown to the user.
    bool exportTo (const juce::File& target, juce::String& error)
    {
        return SettingsFileCoordinator::exportToFile (target, controls, appearance, webInterface, error);
    }

    juce::File folder;
    WebControlSettings controls;
    FeedbackAppearanceSettings appearance;
    WebInterfaceSettings webInterface;
};
} // namespace

TEST_F (SettingsFileExportTest, FreshStoreExportsTheFactorySettingsInTheWriterLayout)
{
    juce::String error;
    const auto target = folder.getChildFile ("fresh.corvanta");
    ASSERT_TRUE (exportTo (target, error)) << error;

    const auto written = target.loadFileAsString();

    // The head of the file pins the layout itself: declaration, empty line, CR LF, two-space
    // indentation and attributes wrapped under the first one past 60 characters.
    EXPECT_TRUE (written.startsWith (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<CORVANTA_SETTINGS version=\"2\">\r\n"
        "  <APPEARANCE paletteVelocity=\"7\" globalIntensity=\"100\" hapticIntensity=\"100\"\r\n"
        "              hapticFeedbackEnabled=\"1\" visualFeedbackIntensity=\"30\" visualFeedbackEnabled=\"0\"\r\n"
        "              visualFeedbackLengthMs=\"20\" visualFeedbackButtons=\"0\" visualFeedbackKnobs=\"1\"\r\n"
        "              visualFeedbackFaders=\"0\" visualFeedbackBar=\"0\" backgroundMode=\"standard\"/>\r\n"
        "  <WEB_CONTROLS>\r\n"
        "    <CONTROL identifier=\"control-1\" name=\"User 1\" type=\"note\" number=\"40\"\r\n"
        "             channel=\"1\" primaryColourVelocity=\"0\" decreaseColourVelocity=\"127\"\r\n"));

    EXPECT_TRUE (written.endsWith (
        "  <WEB_INTERFACE slowFaders=\"1\" momentum=\"1\" editMode=\"0\" layout=\"fill\">\r\n"
        "    <TOMBER_PANEL browser=\"styles\"/>\r\n"
        "    <TOMBER_PANEL browser=\"presets\"/>\r\n"
        "    <TOMBER_PANEL browser=\"styles\"/>\r\n"
        "  </WEB_INTERFACE>\r\n"
        "</CORVANTA_SETTINGS>\r\n"));

    // Apart from its line breaks and its page settings, a fresh export is the factory file.
    const auto factory = juce::File (CORVANTA_SOURCE_DIR).getChildFile ("resources/Tomber.corvanta").loadFileAsString();
    // The factory file has plain line feeds and names the programs browser where a fresh export
    // names presets.
    const auto expected = factory.replace ("browser=\"programs\"", "browser=\"presets\"").replace ("\n", "\r\n");
    EXPECT_EQ (written, expected);
}

TEST_F (SettingsFileExportTest, ExtensionIsAddedOrReplacedUnlessItIsAlreadyTheSettingsOne)
{
    struct Case
    {
        const char* chosen;
        const char* written;
    };

    // Only the last extension is replaced, as with two.dots.txt, and the settings extension is
    // kept in any letter case.
    const Case cases[] = {
        { "plain", "plain.corvanta" },
        { "mine.xml", "mine.corvanta" },
        { "two.dots.txt", "two.dots.corvanta" },
        { "kept.corvanta", "kept.corvanta" },
        { "Shouted.CORVANTA", "Shouted.CORVANTA" },
        { "Mixed.CorVanta", "Mixed.CorVanta" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        const auto chosen = folder.getChildFile (c.chosen);
        EXPECT_EQ (SettingsFileCoordinator::withSettingsFileExtension (chosen), folder.getChildFile (c.written));

        juce::String error;
        ASSERT_TRUE (exportTo (chosen, error));
        EXPECT_TRUE (folder.getChildFile (c.written).existsAsFile());

        // When renamed, the chosen name itself must not also be written.
        if (juce::String (c.chosen) != c.written)
        {
            EXPECT_FALSE (chosen.exists());
        }
    }
}

TEST_F (SettingsFileExportTest, ABackupThatCannotBeWrittenInFullFailsWithTheReasonAndLeavesAnEarlierOneWhole)
{
    const auto earlier = folder.getChildFile ("Earlier.corvanta");
    juce::String error;
    ASSERT_TRUE (exportTo (earlier, error)) << error;
    const auto earlierText = earlier.loadFileAsString();
    // Changing a setting makes a new export differ from the earlier text, so an overwrite would
    // show.
    appearance.setFeedbackPaletteVelocity (99);

    struct Case
    {
        const char* what;
        juce::File target;
        rlim_t largestFile;
        const char* message;
    };

    // RLIM_INFINITY leaves only the missing folder to fail; a 4096-byte limit is below the size of
    // a full export, so writing stops part way.
    const Case cases[] = {
        { "a folder that is gone", folder.getChildFile ("missing-folder").getChildFile ("settings.corvanta"), RLIM_INFINITY,
          "Could not save the settings file: the folder is missing." },
        { "a disk that takes only part of it, over an earlier backup", earlier, 4096,
          "Could not save the settings file: the system does not let Corvanta write a file that large." },
        { "a disk that takes only part of it, as a new file", folder.getChildFile ("New.corvanta"), 4096,
          "Could not save the settings file: the system does not let Corvanta write a file that large." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool exported = true;

        {
            // The limit lasts only for this block, so the checks below and later cases read and
            // write without it.
            const corvanta::test::FileSizeLimit limited (c.largestFile);
            exported = exportTo (c.target, error);
        }

        EXPECT_FALSE (exported);
        EXPECT_EQ (error, c.message);
        // The earlier backup must keep its bytes even when it was the target, and the folder must
        // hold nothing else: no partial new file and no leftover of any kind.
        EXPECT_EQ (earlier.loadFileAsString(), earlierText);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true), juce::Array<juce::File> ({ earlier }));
    }
}

TEST_F (SettingsFileExportTest, ExportedFileImportsBackToTheSameSettings)
{
    auto changed = FactoryDefaults::getControl ("control-12", {});
    // Non-ASCII bytes plus quotes, an ampersand and angle brackets, which the writer has to escape
    // and the reader unescape.
    changed.name = juce::String (juce::CharPointer_UTF8 ("Sp\xc3\xa4t \xe2\x86\x93 \"quoted\" & <tag>"));
    changed.number = 3;
    changed.channel = 9;
    controls.storeControl (changed);

    ControlDefinition custom ("custom-knob", "Extra");
    custom.type = ControlMessageType::cc;
    // A control unknown to the factory defaults, set to cc with press note 0.
    custom.pressNoteNumber = 0;
    controls.storeControl (custom);

    auto tempo = FactoryDefaults::getControl ("cc-control-7", {});
    tempo.reverseDirection = false;
    controls.storeControl (tempo);

    appearance.setFeedbackPaletteVelocity (33);
    appearance.setOverallFeedbackIntensity (44);
    appearance.setHapticFeedbackEnabled (false);
    appearance.setVisualFeedbackLengthMs (55);
    appearance.setVisualFeedbackBar (true);
    appearance.setBackgroundMode (BackgroundMode::black);
    webInterface.setSlowFaders (false);
    webInterface.setEditMode (true);
    webInterface.setLayoutMode (WebLayoutMode::fit);
    // Three panel assignments in a new order, so the import has to keep order as well as names.
    webInterface.setPanelAssignments ({ "lyrics", "banks", "presets" });

    const auto controlsBefore = controls.getControls();
    juce::String error;
    const auto file = folder.getChildFile ("round-trip.corvanta");
    ASSERT_TRUE (exportTo (file, error));

    // Emptying the store first means every value checked below comes from the file alone.
    corvanta::test::clearSettingsStore();
    ASSERT_TRUE (SettingsFileCoordinator::importFromFile (file, controls, appearance, webInterface, error)) << error;

    EXPECT_EQ (controls.getControls(), controlsBefore);
    // The stored identifier list is comma separated, with one entry per control.
    EXPECT_EQ (juce::StringArray::fromTokens (corvanta::test::storedValue ("webControlIdentifiers"), ",", "").size(),
               (int) controlsBefore.size());

    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 33);
    EXPECT_EQ (appearance.getOverallFeedbackIntensity(), 44);
    EXPECT_FALSE (appearance.getHapticFeedbackEnabled());
    EXPECT_EQ (appearance.getVisualFeedbackLengthMs(), 55);
    EXPECT_TRUE (appearance.getVisualFeedbackBar());
    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::black);
    EXPECT_FALSE (webInterface.getSlowFaders());
    // Momentum was never changed, so it must come back at its factory value, true.
    EXPECT_TRUE (webInterface.getMomentum());
    EXPECT_TRUE (webInterface.getEditMode());
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fit);
    EXPECT_EQ (webInterface.getPanelAssignments(), juce::StringArray ({ "lyrics", "banks", "presets" }));
}

TEST_F (SettingsFileExportTest, NamesWithControlCharactersGiveAFileOtherReadersTakeAndThatLoadsBack)
{
    // XML allows no control character but tab, line feed and carriage return, and no U+FFFE or
    // U+FFFF, not even as a reference; those become U+FFFD. U+0000 never reaches a name: the
    // JSON reader ends a text there, and so does the framework's string.
    const auto text = corvanta::test::textOfCodePoints;

    struct Case
    {
        const char* what;
        juce::String name;
        juce::String loaded;
    };

    // Each row gives the stored name and the name that both Python and the importer must read
    // back.
    const Case cases[] = {
        { "U+0001 and U+001F", text (U"ctl\x01\x1f end"), text (U"ctl\xfffd\xfffd end") },
        { "tab, line feed and carriage return", text (U"a\tb\nc\rd"), text (U"a\tb\nc\rd") },
        { "U+007F and U+0085", text (U"del\x7f nel\x85 end"), text (U"del\x7f nel\x85 end") },
        { "U+FFFE and U+FFFF", text (U"nc\xfffe\xffff end"), text (U"nc\xfffd\xfffd end") },
        { "U+FFFD and beyond U+FFFF", text (U"r\xfffd \x1f3b9"), text (U"r\xfffd \x1f3b9") },
    };

    for (const auto& c : cases)
        ASSERT_EQ (controls.storeControl (ControlDefinition ("custom-" + juce::String (&c - cases), c.name)), WebControlSettings::StoreResult::stored);

    juce::String error;
    const auto file = folder.getChildFile ("control-characters.corvanta");
    ASSERT_TRUE (exportTo (file, error)) << error;

    // Python's XML reader, as another program reads the file.
    juce::ChildProcess python;
    juce::StringArray command;
    command.add (CORVANTA_PYTHON3);
    command.add ("-c");
    command.add ("import json, sys, xml.etree.ElementTree as tree\n"
                 "root = tree.parse(sys.argv[1]).getroot()\n"
                 "sys.stdout.buffer.write(json.dumps({c.get('identifier'): c.get('name') for c in root.iter('CONTROL')}, ensure_ascii=False).encode())\n");
    command.add (file.getFullPathName());
    ASSERT_TRUE (python.start (command));
    // Reading all output returns once the script closes it; the wait then only collects the exit
    // code, within 30 seconds.
    const auto output = python.readAllProcessOutput();
    ASSERT_TRUE (python.waitForProcessToFinish (30000));
    // A Python parse error gives a non-zero exit, with its message in output for the failure
    // report.
    ASSERT_EQ (python.getExitCode(), 0u) << output;
    const auto readByPython = juce::JSON::parse (output);

    corvanta::test::clearSettingsStore();
    ASSERT_TRUE (SettingsFileCoordinator::importFromFile (file, controls, appearance, webInterface, error)) << error;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto identifier = "custom-" + juce::String (&c - cases);
        EXPECT_EQ (readByPython.getProperty (identifier, {}).toString(), c.loaded);
        // The importer must agree with Python on every name.
        EXPECT_EQ (controls.loadControl (identifier, {}).name, c.loaded);
    }
}
