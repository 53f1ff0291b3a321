/*
 * Tests importing a settings file through SettingsFileCoordinator::importFromFile into the
 * fixture's three settings objects, and what then lands in the shared settings store. Each test
 * writes text or bytes to a file in a temporary folder, imports it, and checks the settings
 * getters, the stored keys or the raw bytes of the store file. The helpers build files from a
 * CORVANTA_SETTINGS root with a version attribute, an APPEARANCE element, a WEB_CONTROLS list and
 * an optional WEB_INTERFACE element. The tests expect a refused import to give a fixed message and
 * to leave the store file byte for byte as it was, and an accepted one to replace the controls,
 * clamp values into range and reach the store in one write.
 */
#include "settings/FactoryDefaults.h"
#include "settings/SettingsFileCoordinator.h"
#include "support/FileWriteCounter.h"
#include "support/ProportionalTime.h"
#include "support/SettingsStoreForTests.h"
#include "support/StallingXmlTexts.h"
#include "support/TextEncodings.h"

#include <gtest/gtest.h>

using namespace corvanta::settings;
using corvanta::test::isStored;
using corvanta::test::storedValue;

namespace
{
// A WEB_CONTROLS list with one control. The tests use it wherever a file needs a usable control
// list and the controls themselves do not matter.
const juce::String oneControl ("<WEB_CONTROLS><CONTROL identifier=\"control-1\" name=\"One\"/></WEB_CONTROLS>");

// Wraps the children in a CORVANTA_SETTINGS root that has an XML declaration. rootAttributes is
// pasted in as it stands, so an empty string gives a root with no version at all, as the "no
// version" case needs.
juce::String settingsFile (const juce::String& rootAttributes, const juce::String& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CORVANTA_SETTINGS " + rootAttributes + ">" + children + "</CORVANTA_SETTINGS>";
}

/** A valid file padded with white space inside its root to exactly the given size. */
juce::String settingsFileOfSize (juce::int64 size)
{
    // The result is ASCII only and has no XML declaration, so its length in characters is its size
    // in bytes once written. The white space goes between the last element and the closing tag.
    const auto start = "<CORVANTA_SETTINGS version=\"2\"><APPEARANCE/>" + oneControl;
    const juce::String end ("</CORVANTA_SETTINGS>");
    // The padding is the target size minus both fixed parts. For a 1000-byte target, with a
    // 100-character start and the 20-character closing tag, that is 880 spaces.
    return start + juce::String::repeatedString (" ", (int) size - start.length() - end.length()) + end;
}

/** A file that names the same 200 custom controls over and over, in count CONTROL elements. */
juce::String repeatedControls (int count)
{
    // A stream grows its buffer geometrically; appending to a string copies it whole each time.
    juce::MemoryOutputStream elements;

    // i % 200 reuses the identifiers custom-0 to custom-199, so 10000 elements give each
    // identifier 50 times. The name carries i, so each repeat of an identifier has a different
    // name.
    for (int i = 0; i < count; ++i)
        elements << "<CONTROL identifier=\"custom-" << (i % 200) << "\" name=\"Control " << i << "\" number=\"60\" channel=\"1\"/>\n";

    return settingsFile ("version=\"2\"", "<APPEARANCE/><WEB_CONTROLS>" + elements.toString() + "</WEB_CONTROLS>");
}

// Builds count distinct custom controls, custom-0 upward, and then control-1. The count of custom
// controls can therefore be set exactly against the import limit.
juce::String manyCustomControls (int count)
{
    juce::MemoryOutputStream elements;

    for (int i = 0; i < count; ++i)
        elements << "<CONTROL identifier=\"custom-" << i << "\"/>";

    // control-1 closes the list without adding to the custom count. That keeps the file importable
    // whenever the count itself is within the limit.
    return "<WEB_CONTROLS>" + elements.toString() + "<CONTROL identifier=\"control-1\"/></WEB_CONTROLS>";
}

class SettingsFileImportTest : public ::testing::Test
{
protected:
    // Each test starts from an empty settings store and a new folder. No test sees controls or
    // values left by an earlier one.
    void SetUp() override
    {
        corvanta::test::clearSettingsStore();
        // createTempFile only yields a fresh name here. createDirectory turns that name into the
        // folder the input files are written into.
        folder = juce::File::createTempFile ("import");
        ASSERT_TRUE (folder.createDirectory().wasOk());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Every import overwrites the same input.corvanta. The coordinator then writes into the
    // fixture's controls, appearance and webInterface objects, and error receives its message.
    bool importText (const juce::String& text, juce::String& error)
    {
        const auto file = folder.getChildFile ("input.corvanta");
        file.replaceWithText (text);
        return SettingsFileCoordinator::importFromFile (file, controls, appearance, webInterface, error);
    }

    // Writes the bytes unchanged, so tests can give encodings and byte-order marks that a String
    // written with replaceWithText could not carry.
    bool importBytes (const juce::MemoryBlock& bytes, juce::String& error)
    {
        const auto file = folder.getChildFile ("input.corvanta");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return SettingsFileCoordinator::importFromFile (file, controls, appearance, webInterface, error);
    }

    // On failure this stops the calling test and prints the coordinator's message.
    void importSucceeds (const juce::String& text)
    {
        juce::String error;
        ASSERT_TRUE (importText (text, error)) << error;
    }

    /** Settings that differ from every import default, so that any stray write shows. */
    void storeDistinctSettings()
    {
        // The control "kept" is not in any imported file. Its presence or absence afterwards shows
        // whether an import replaced the whole control list.
        ControlDefinition custom ("kept", "Kept");
        controls.storeControl (custom);
        appearance.setFeedbackPaletteVelocity (21);
        appearance.setBackgroundMode (BackgroundMode::dark);
        webInterface.setSlowFaders (true);
        webInterface.setMomentum (false);
        webInterface.setEditMode (true);
        webInterface.setLayoutMode (WebLayoutMode::fit);
        webInterface.setPanelAssignments ({ "banks", "banks", "lyrics" });
    }

    juce::File folder;
    WebControlSettings controls;
    FeedbackAppearanceSettings appearance;
    WebInterfaceSettings webInterface;
};
} // namespace

// Every case is expected to be refused with its exact message. The store file must also stay byte
// for byte as storeDistinctSettings left it.
TEST_F (SettingsFileImportTest, EveryRejectionHasItsMessageAndChangesNothing)
{
    struct Case
    {
        const char* what;
        juce::String text;
        const char* message;
    };

    // Unused by the cases below, which spell their messages out.
    const juce::String notCorvanta ("This is not a Corvanta settings file.");
    const juce::String unsupported ("This settings file uses an unsupported version.");

    // Several cases are built so that two faults meet, which pins down which check is reported.
    // With controls that are all unusable and a bad background, the controls message wins. A bad
    // layout together with a bad background gives the layout message.
    const Case cases[] = {
        { "empty file", "", "This is not a Corvanta settings file." },
        { "plain text", "just some words", "This is not a Corvanta settings file." },
        { "other root", "<SETTINGS version=\"2\"><APPEARANCE/>" + oneControl + "</SETTINGS>", "This is not a Corvanta settings file." },
        { "broken XML", "<CORVANTA_SETTINGS version=\"2\"><APPEARANCE>", "This is not a Corvanta settings file." },
        { "text that stalls the XML parser", corvanta::test::stallingXmlTexts[0].text, "This is not a Corvanta settings file." },
        { "processing instruction and text in a settings file", settingsFile ("version=\"2\"", "<APPEARANCE/>" + oneControl + "<?x?>U"),
          "This is not a Corvanta settings file." },
        { "document type", "<?xml version=\"1.0\"?><!DOCTYPE x SYSTEM \"/etc/passwd\"><CORVANTA_SETTINGS version=\"2\"><APPEARANCE/>"
                               + oneControl + "</CORVANTA_SETTINGS>",
          "This is not a Corvanta settings file." },
        { "version 3", settingsFile ("version=\"3\"", "<APPEARANCE/>" + oneControl), "This settings file uses an unsupported version." },
        { "version 0", settingsFile ("version=\"0\"", "<APPEARANCE/>" + oneControl), "This settings file uses an unsupported version." },
        { "empty version", settingsFile ("version=\"\"", "<APPEARANCE/>" + oneControl), "This settings file uses an unsupported version." },
        { "no version", settingsFile ("", "<APPEARANCE/>" + oneControl), "This settings file uses an unsupported version." },
        { "huge version", settingsFile ("version=\"4294967298\"", "<APPEARANCE/>" + oneControl), "This settings file uses an unsupported version." },
        { "no appearance", settingsFile ("version=\"2\"", oneControl), "This settings file is incomplete." },
        { "no controls", settingsFile ("version=\"2\"", "<APPEARANCE/>"), "This file does not contain control settings." },
        { "no usable control, bad background too",
          settingsFile ("version=\"2\"", "<APPEARANCE backgroundMode=\"purple\"/><WEB_CONTROLS><CONTROL identifier=\" \"/>"
                                         "<CONTROL/><CONTROL identifier=\"a,b\"/><CONTROL identifier=\"&lt;x\"/></WEB_CONTROLS>"),
          "This file contains no usable controls." },
        { "too many custom controls", settingsFile ("version=\"2\"", "<APPEARANCE/>" + manyCustomControls (257)),
          "This settings file contains too many controls." },
        { "layout in capitals", settingsFile ("version=\"2\"", "<APPEARANCE/>" + oneControl + "<WEB_INTERFACE layout=\"Fill\"/>"),
          "This settings file has an invalid interface layout." },
        { "bad layout before bad background", settingsFile ("version=\"2\"", "<APPEARANCE backgroundMode=\"x\"/>" + oneControl + "<WEB_INTERFACE layout=\"wide\"/>"),
          "This settings file has an invalid interface layout." },
        { "background in capitals", settingsFile ("version=\"2\"", "<APPEARANCE backgroundMode=\"Dark\"/>" + oneControl),
          "This settings file has an invalid background mode." },
        { "a valid file one byte beyond the size limit", settingsFileOfSize (SettingsFileCoordinator::maximumImportSize + 1),
          "This file is too large to be a Corvanta settings file." },
    };

    // Something must be stored first, so that "unchanged" compares against real bytes rather than
    // an empty file.
    storeDistinctSettings();
    const auto before = corvanta::test::readSettingsFileBytes();
    ASSERT_GT (before.getSize(), 0u);

    // Nothing in storeDistinctSettings is repeated inside the loop. Each case must therefore also
    // leave untouched the bytes that all earlier refused cases left.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String error;
        EXPECT_FALSE (importText (c.text, error));
        EXPECT_EQ (error, c.message);
        EXPECT_TRUE (corvanta::test::readSettingsFileBytes() == before);
    }

    juce::String error;
    // A missing file and a folder given in place of a file both get the same message as a file of
    // the wrong content.
    EXPECT_FALSE (SettingsFileCoordinator::importFromFile (folder.getChildFile ("absent.corvanta"), controls, appearance, webInterface, error));
    EXPECT_EQ (error, "This is not a Corvanta settings file.");
    EXPECT_FALSE (SettingsFileCoordinator::importFromFile (folder, controls, appearance, webInterface, error));
    EXPECT_EQ (error, "This is not a Corvanta settings file.");
    EXPECT_TRUE (corvanta::test::readSettingsFileBytes() == before);
}

// Each of these is expected to import: lower-case tag names, a version with a leading space,
// version 1, and a file exactly maximumImportSize long, the size just below the one refused above.
TEST_F (SettingsFileImportTest, AcceptedSpellingsOfRootAndVersion)
{
    for (const auto& text : { juce::String ("<corvanta_settings version=\"2\"><appearance/><web_controls><control identifier=\"x\"/></web_controls></corvanta_settings>"),
                              settingsFile ("version=\" 2\"", "<APPEARANCE/>" + oneControl),
                              settingsFile ("version=\"1\"", "<APPEARANCE/>" + oneControl),
                              settingsFileOfSize (SettingsFileCoordinator::maximumImportSize) })
    {
        SCOPED_TRACE (text);
        importSucceeds (text);
    }
}

// The file gives only a control identifier and empty APPEARANCE, so every other value must come
// from the import defaults. The stored values from storeDistinctSettings are there to show which
// ones were overwritten.
TEST_F (SettingsFileImportTest, MissingAttributesTakeTheImportDefaults)
{
    storeDistinctSettings();

    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE/>"
                                                   "<WEB_CONTROLS><CONTROL identifier=\"cc-control-7\"/></WEB_CONTROLS>"));

    // Appearance: palette and overall intensity have their own import defaults, the rest are the
    // factory values; an absent background leaves the stored one alone.
    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 127);
    // Import defaults, not the stored 21 and not factory values for these two.
    EXPECT_EQ (appearance.getOverallFeedbackIntensity(), 100);
    EXPECT_EQ (appearance.getHapticIntensity(), FactoryDefaults::getHapticIntensity());
    EXPECT_EQ (appearance.getVisualFeedbackIntensity(), FactoryDefaults::getVisualFeedbackIntensity());
    EXPECT_EQ (appearance.getVisualFeedbackLengthMs(), FactoryDefaults::getVisualFeedbackLengthMs());
    EXPECT_EQ (appearance.getVisualFeedbackKnobs(), FactoryDefaults::getVisualFeedbackKnobs());
    // Stays dark, as storeDistinctSettings stored it, because the file has no backgroundMode.
    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::dark);

    // A control's absent attributes are the record defaults, not that control's factory values.
    const auto tempo = controls.loadControl ("cc-control-7", {});
    // The record defaults are expected whatever the identifier: a note message, number 60, press
    // note 115, not reversed and an empty name.
    EXPECT_EQ (tempo.type, ControlMessageType::note);
    EXPECT_EQ (tempo.number, 60);
    EXPECT_EQ (tempo.pressNoteNumber, 115);
    EXPECT_FALSE (tempo.reverseDirection);
    EXPECT_EQ (tempo.name, "");
    // The identifier list now holds only what the file named, and the control "kept" is gone from
    // the store.
    EXPECT_EQ (storedValue ("webControlIdentifiers"), "cc-control-7");
    EXPECT_FALSE (isStored ("webControl.kept"));

    // A version-2 file without page settings turns slow faders off.
    EXPECT_FALSE (webInterface.getSlowFaders());
    // These values are the defaults, not what storeDistinctSettings set: momentum on, edit mode
    // off, fill layout and the default panels.
    EXPECT_TRUE (webInterface.getMomentum());
    EXPECT_FALSE (webInterface.getEditMode());
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fill);
    EXPECT_EQ (webInterface.getPanelAssignments(), WebInterfaceSettings::getDefaultPanelAssignments());
    // Default panel assignments are expected to leave no stored key behind.
    EXPECT_FALSE (isStored ("webTomberPanelAssignments"));
}

// In a version 1 file the WEB_INTERFACE element is ignored whole, including its layout "wide",
// which a version 2 file is refused for. Appearance and controls are still imported.
TEST_F (SettingsFileImportTest, VersionOneLeavesThePageSettingsAlone)
{
    storeDistinctSettings();

    importSucceeds (settingsFile ("version=\"1\"", "<APPEARANCE backgroundMode=\"black\"/>" + oneControl
                                                   + "<WEB_INTERFACE layout=\"wide\" slowFaders=\"0\"/>"));

    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::black);
    // All page settings keep the values storeDistinctSettings gave them, even slowFaders, which
    // the file sets to 0.
    EXPECT_TRUE (webInterface.getSlowFaders());
    EXPECT_FALSE (webInterface.getMomentum());
    EXPECT_TRUE (webInterface.getEditMode());
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fit);
    EXPECT_EQ (webInterface.getPanelAssignments(), juce::StringArray ({ "banks", "banks", "lyrics" }));
}

// Checks how a version 2 file's page values are read. "yes" and "T" count as true and "0" as
// false. Of the five panel elements, the one with an empty browser and the one with none
// contribute nothing. The others give lyrics, banks and styles in order, with " lyrics " trimmed.
TEST_F (SettingsFileImportTest, PageSettingsOfAVersionTwoFile)
{
    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE/>" + oneControl
                                                   + "<WEB_INTERFACE slowFaders=\"yes\" momentum=\"0\" editMode=\"T\" layout=\"fit\">"
                                                     "<TOMBER_PANEL browser=\" lyrics \"/><tomber_panel browser=\"\"/><TOMBER_PANEL/>"
                                                     "<TOMBER_PANEL browser=\"banks\"/><TOMBER_PANEL browser=\"styles\"/></WEB_INTERFACE>"));

    EXPECT_TRUE (webInterface.getSlowFaders());
    EXPECT_FALSE (webInterface.getMomentum());
    EXPECT_TRUE (webInterface.getEditMode());
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fit);
    EXPECT_EQ (webInterface.getPanelAssignments(), juce::StringArray ({ "lyrics", "banks", "styles" }));

    // The shipped factory file names a browser the page does not know: the default applies.
    webInterface.setPanelAssignments ({ "banks", "banks", "banks" });
    // One browser name the page does not know, "programs", makes the whole assignment fall back to
    // the default, so the stored key disappears. No layout attribute means fill.
    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE/>" + oneControl
                                                   + "<WEB_INTERFACE><TOMBER_PANEL browser=\"styles\"/><TOMBER_PANEL browser=\"programs\"/>"
                                                     "<TOMBER_PANEL browser=\"styles\"/></WEB_INTERFACE>"));
    EXPECT_FALSE (isStored ("webTomberPanelAssignments"));
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fill);
}

// Each value outside its range is expected to be moved to the nearest bound rather than make the
// import fail. 99999999999 becomes 127, -5 becomes 0, 1 ms becomes 10, channel 40 becomes 16,
// speed 3 becomes 10, and -99999999999 becomes 0.
TEST_F (SettingsFileImportTest, ValuesOutOfRangeAreClampedNotRefused)
{
    importSucceeds (settingsFile ("version=\"2\"",
                                  "<APPEARANCE paletteVelocity=\"99999999999\" globalIntensity=\"-5\" visualFeedbackLengthMs=\"1\"/>"
                                  "<WEB_CONTROLS><CONTROL identifier=\" padded \" name=\" Name \" channel=\"40\" speed=\"3\" number=\"-99999999999\"/>"
                                  "<CONTROL identifier=\"a,b\"/><CONTROL identifier=\"&lt;VALUE/&gt;\"/></WEB_CONTROLS>"));

    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 127);
    EXPECT_EQ (appearance.getOverallFeedbackIntensity(), 0);
    EXPECT_EQ (appearance.getVisualFeedbackLengthMs(), 10);

    // " padded " is stored trimmed. The controls "a,b" and "<VALUE/>" are dropped without refusing
    // the file, so the list holds only padded.
    EXPECT_EQ (storedValue ("webControlIdentifiers"), "padded");
    const auto padded = controls.loadControl ("padded", {});
    EXPECT_EQ (padded.name, "Name");
    EXPECT_EQ (padded.channel, 16);
    EXPECT_EQ (padded.speed, 10);
    EXPECT_EQ (padded.number, 0);
}

// 256 distinct custom identifiers fit, where 257 were refused above. A second custom-3 and the
// control control-2 add nothing to that count.
TEST_F (SettingsFileImportTest, TheLimitCountsOnlyDistinctCustomControls)
{
    // 256 custom controls, one of them twice, plus factory controls: accepted.
    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE/>" + manyCustomControls (256).replace ("</WEB_CONTROLS>",
                                  "<CONTROL identifier=\"custom-3\"/><CONTROL identifier=\"control-2\"/></WEB_CONTROLS>")));

    // The expectation treats control-1 and control-2 as factory controls. Only the 256 custom ones
    // add to the factory count, and the repeated custom-3 counts once.
    EXPECT_EQ (controls.getControls().size(), FactoryDefaults::getControls().size() + 256);
}

// Each case is expected to be cut to 96 characters. The cut counts code points, so the characters
// above U+FFFF count one each.
TEST_F (SettingsFileImportTest, NamesLongerThanThePageTakesAreCutToThatLength)
{
    const auto piano = juce::String::charToString (0x1f3b9);

    struct Case
    {
        const char* what;
        juce::String name;
        juce::String imported;
    };

    // The cases fix the order of trimming and cutting. 95 b plus " cd" is cut to 95 b and a space,
    // and that trailing space is trimmed. Two spaces around 96 c are trimmed first, so all 96 c
    // survive.
    const Case cases[] = {
        { "200 characters", juce::String::repeatedString ("a", 200), juce::String::repeatedString ("a", 96) },
        { "a cut that ends in a space", juce::String::repeatedString ("b", 95) + " cd", juce::String::repeatedString ("b", 95) },
        { "characters beyond U+FFFF, one each", juce::String::repeatedString (piano, 100), juce::String::repeatedString (piano, 96) },
        { "96 characters between spaces", "  " + juce::String::repeatedString ("c", 96) + "  ", juce::String::repeatedString ("c", 96) },
    };

    // The element is built through XmlElement so that the long names and the code points above
    // U+FFFF are escaped by the writer. They are not written into literal XML by hand.
    juce::XmlElement webControls ("WEB_CONTROLS");

    for (const auto& c : cases)
    {
        auto* control = webControls.createNewChildElement ("CONTROL");
        // &c - cases is the index of the case, which gives the identifiers custom-0 to custom-3.
        control->setAttribute ("identifier", "custom-" + juce::String (&c - cases));
        control->setAttribute ("name", c.name);
    }

    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE/>" + webControls.toString (juce::XmlElement::TextFormat().withoutHeader())));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (controls.loadControl ("custom-" + juce::String (&c - cases), {}).name, c.imported);
    }
}

// After fillSettingsStore (20) the store cannot take this import. The import is expected to be
// refused whole, with nothing written to the store and nothing changed in memory.
TEST_F (SettingsFileImportTest, AnImportTheStoreCannotHoldIsRefusedWhole)
{
    storeDistinctSettings();
    corvanta::test::fillSettingsStore (20);
    const auto before = corvanta::test::readSettingsFileBytes();

    juce::String error;
    EXPECT_FALSE (importText (settingsFile ("version=\"2\"", "<APPEARANCE backgroundMode=\"black\"/>" + manyCustomControls (3)), error));
    EXPECT_EQ (error, "The settings in this file are too large to be stored.");
    EXPECT_TRUE (corvanta::test::readSettingsFileBytes() == before);

    // Nothing of the file is applied: the control "kept" is still there, custom-0 never arrived,
    // and palette 21, dark and fit all stay.
    EXPECT_TRUE (isStored ("webControl.kept"));
    EXPECT_FALSE (isStored ("webControl.custom-0"));
    EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 21);
    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::dark);
    EXPECT_EQ (webInterface.getLayoutMode(), WebLayoutMode::fit);
}

// The import time must grow about in step with the number of controls in the file, even when most
// of them repeat an earlier identifier.
TEST_F (SettingsFileImportTest, TenTimesTheControlsTakeAboutTenTimesAsLongToImport)
{
    const auto smallerFile = folder.getChildFile ("smaller.corvanta");
    const auto largerFile = folder.getChildFile ("larger.corvanta");
    ASSERT_TRUE (smallerFile.replaceWithText (repeatedControls (1000)));
    ASSERT_TRUE (largerFile.replaceWithText (repeatedControls (10000)));
    // The larger file must not reach the size limit, or it would be refused before any controls
    // are read.
    ASSERT_LE (largerFile.getSize(), SettingsFileCoordinator::maximumImportSize);

    const auto import = [this] (const juce::File& file)
    {
        juce::String error;
        EXPECT_TRUE (SettingsFileCoordinator::importFromFile (file, controls, appearance, webInterface, error)) << error;
    };

    // Work for each control that grew with the number of controls before it would make this about 100.
    const auto ratio = corvanta::test::timeRatio ([&] { import (smallerFile); }, [&] { import (largerFile); });
    // Ten times the controls at a fixed cost per control gives a ratio near 10. A cost per control
    // that grew with the controls before it would give near 100. Thirty leaves room for timing
    // noise.
    EXPECT_LT (ratio, 30.0);

    // The last definition of each control is the one kept.
    EXPECT_EQ (controls.loadControl ("custom-7", {}).name, "Control 9807");
    EXPECT_EQ (controls.getControls().size(), FactoryDefaults::getControls().size() + 200);
}

TEST_F (SettingsFileImportTest, TextInUtf16WithItsByteOrderMarkIsImportedAsTheSameText)
{
    // The name mixes ASCII, characters of two and three UTF-8 bytes, and one above U+FFFF, so both
    // endiannesses are checked for every width.
    const auto text = settingsFile ("version=\"2\"", "<APPEARANCE paletteVelocity=\"99\"/>"
                                                     + juce::String (juce::CharPointer_UTF8 ("<WEB_CONTROLS><CONTROL identifier=\"stage\" "
                                                                                             "name=\"B\xc3\xbchne \xe2\x99\xaa \xf0\x9f\x8e\xb9\"/></WEB_CONTROLS>")));

    for (const auto littleEndian : { true, false })
    {
        SCOPED_TRACE (littleEndian ? "little-endian" : "big-endian");
        // The store is cleared between the two passes. The second encoding cannot pass on values
        // the first one left.
        corvanta::test::clearSettingsStore();

        juce::String error;
        ASSERT_TRUE (importBytes (corvanta::test::utf16Bytes (text, littleEndian), error)) << error;
        EXPECT_EQ (appearance.getFeedbackPaletteVelocity(), 99);
        EXPECT_EQ (controls.loadControl ("stage", {}).name, juce::String (juce::CharPointer_UTF8 ("B\xc3\xbchne \xe2\x99\xaa \xf0\x9f\x8e\xb9")));
    }

    // Other encodings are still no settings file of this program.
    storeDistinctSettings();
    const auto before = corvanta::test::readSettingsFileBytes();

    // Both byte sequences are expected to be refused with the not-a-settings-file message. The
    // store file must stay as storeDistinctSettings left it.
    for (const auto& bytes : { corvanta::test::utf16Bytes (text, true, false),
                               juce::MemoryBlock ("\xff\xfe\x00\x00<\x00\x00\x00/\x00\x00\x00>\x00\x00\x00", 16) })
    {
        juce::String error;
        EXPECT_FALSE (importBytes (bytes, error));
        EXPECT_EQ (error, "This is not a Corvanta settings file.");
    }

    EXPECT_TRUE (corvanta::test::readSettingsFileBytes() == before);
}

TEST_F (SettingsFileImportTest, AnImportReachesTheStoreFileInOneWrite)
{
    // A reader of the file, or a program ended meanwhile, finds the settings before the import
    // or after it, never some of each.
    storeDistinctSettings();
    // Counts the writes to the settings store file from here on. The settings stored above come
    // before the counter and are not counted.
    corvanta::test::FileWriteCounter writes (ManagedPropertiesFile::getSettingsFile());

    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE paletteVelocity=\"99\" backgroundMode=\"black\"/>"
                                                   "<WEB_CONTROLS><CONTROL identifier=\"control-1\"/><CONTROL identifier=\"extra\"/></WEB_CONTROLS>"
                                                   "<WEB_INTERFACE layout=\"fit\"/>"));

    // The new appearance, the controls and the layout all arrive in this one write.
    EXPECT_EQ (writes.getCount(), 1);

    const auto written = corvanta::test::readSettingsFileBytes().toString();
    // In the written store the identifier extra is present and kept is gone, so that single write
    // already holds the replaced list.
    EXPECT_TRUE (written.contains ("name=\"webControl.extra\""));
    EXPECT_FALSE (written.contains ("name=\"webControl.kept\""));
}

// The pair of references is expected to load as one character, and the lone half as the single
// character the expected literal spells. The rest of the file, number 61 and the black background,
// must load as well.
TEST_F (SettingsFileImportTest, AFileWithSurrogateReferencesAsEarlierBuildsSavedItLoads)
{
    // Earlier builds saved a name that had reached them as two escaped halves as a reference to
    // each half, and a lone half as one reference.
    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE backgroundMode=\"black\"/><WEB_CONTROLS>"
                                                   "<CONTROL identifier=\"control-1\" name=\"&#55358;&#56641; Fill\" number=\"61\"/>"
                                                   "<CONTROL identifier=\"control-2\" name=\"Half &#55296;\"/>"
                                                   "</WEB_CONTROLS>"));

    EXPECT_EQ (controls.loadControl ("control-1", {}).name, juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\xa5\x81 Fill")));
    EXPECT_EQ (controls.loadControl ("control-1", {}).number, 61);
    EXPECT_EQ (controls.loadControl ("control-2", {}).name, juce::String (juce::CharPointer_UTF8 ("Half \xef\xbf\xbd")));
    EXPECT_EQ (appearance.getBackgroundMode(), BackgroundMode::black);
}

TEST_F (SettingsFileImportTest, ControlCharacterReferencesAsEarlierBuildsWroteThemLoad)
{
    // Earlier builds wrote U+0001 as "&#1;", which XML allows in no form; such files still load.
    importSucceeds (settingsFile ("version=\"2\"", "<APPEARANCE/><WEB_CONTROLS>"
                                  "<CONTROL identifier=\"control-1\" name=\"ctl&#1;&#31;&#127; end\"/></WEB_CONTROLS>"));

    // The references for codes 1, 31 and 127 load as those same character codes, and the text
    // after them is kept.
    EXPECT_EQ (controls.loadControl ("control-1", {}).name, juce::String ("ctl\x01\x1f\x7f end"));
}
