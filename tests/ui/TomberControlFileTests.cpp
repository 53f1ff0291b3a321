/*
 * Checks the MIDI control map for Tomber and how it reaches the user's disk. The committed XML
 * must equal, byte for byte, both what the generator tool writes and the copy built into the
 * program, and its exact layout, line endings and light values are pinned. install writes that map
 * under a documents folder, creating the folders on the way, and stores the map's digest under
 * hashKey. A later install rewrites only when the file is gone or the stored digest differs, so a
 * user's own edits survive. A folder in the file's place, or a write the disk cuts short, leaves
 * the disk as it was and stores no digest.
 */
#include "support/FileSizeLimit.h"
#include "support/SettingsStoreForTests.h"
#include "ui/TomberControlFile.h"

#include <gtest/gtest.h>

using corvanta::ui::TomberControlFile;

namespace
{
// The map in the source tree, so generator output and embedded copy are both held against the
// committed file and not against a build product.
juce::File committedMap()
{
    return juce::File (CORVANTA_SOURCE_DIR).getChildFile ("resources/Corvanta.xml");
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class TomberControlFileTest : public ::testing::Test
{
protected:
    // Clearing the store first means no digest left by another test can make install skip its
    // first write.
    void SetUp() override { corvanta::test::clearSettingsStore(); }

    void install() { TomberControlFile::install (documents.getFile(), map, *store); }

    juce::File target() const { return TomberControlFile::getTarget (documents.getFile()); }

    // The temporary file's name is reserved but nothing is created, so install starts without even
    // the documents folder.
    juce::TemporaryFile documents { "documents" };
    juce::MemoryBlock map = TomberControlFile::getEmbeddedMap();
    corvanta::settings::ManagedPropertiesFile* store = corvanta::settings::ManagedPropertiesFile::getInstance();
};
} // namespace

TEST (TomberControlMap, GeneratorStillWritesTheCommittedFile)
{
    const auto generator = juce::File (CORVANTA_BINARY_DIR).getChildFile ("tools/corvanta_control_map");
    // The generator is its own build target; when it is missing, the test fails with a hint to
    // build it.
    ASSERT_TRUE (generator.existsAsFile()) << "build the corvanta_control_map target first";

    juce::TemporaryFile output ("xml");
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { generator.getFullPathName(), output.getFile().getFullPathName() }));
    // Reading all output lets the generator run to its end before the exit code is read.
    process.readAllProcessOutput();
    ASSERT_EQ (process.getExitCode(), 0u);

    EXPECT_TRUE (bytesOf (output.getFile()) == bytesOf (committedMap())) << "resources/Corvanta.xml differs from the generator's output";
}

TEST (TomberControlMap, TheProgramCarriesTheCommittedMapWithItsLayout)
{
    const auto map = TomberControlFile::getEmbeddedMap();
    ASSERT_TRUE (map == bytesOf (committedMap()));
    // Pinning the size to 10648 bytes means any change to the map shows here, even one the tag
    // checks below would miss.
    EXPECT_EQ (map.getSize(), 10648u);

    const auto text = map.toString();
    // The bytes are decoded as UTF-8, so the character count equals the byte count only when every
    // byte is ASCII.
    EXPECT_EQ (text.length(), (int) map.getSize()) << "plain ASCII";
    // Splitting on LF gives one token per line plus an empty one after the final LF: 201 + 1 =
    // 202.
    EXPECT_EQ (juce::StringArray::fromTokens (text, "\n", "").size(), 202) << "201 lines, each ended";
    // Once every CR LF pair is removed, any CR or LF still left would be a line ending of another
    // kind.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends with CR LF";
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<lib::midi_controls_map leds_output_id=\"None\">\r\n"));
    EXPECT_TRUE (text.endsWith ("  </keyboard_octave_down>\r\n</lib::midi_controls_map>\r\n"));

    // The tempo bar's relative encoder, written over three lines.
    EXPECT_TRUE (text.contains ("  <tempo control=\"50\" value=\"127\" channel=\"1\" modifiers=\"0\">\r\n"
                                "    <attributes flags=\"4\" range_min=\"40.0\" range_max=\"240.0\" sync_muliplier=\"1.0\"\r\n"
                                "                encoder_down=\"63\" encoder_down_direction=\"-1\" encoder_up=\"65\"\r\n"
                                "                encoder_up_direction=\"1\" encoder_speed=\"1.0\"/>\r\n"
                                "  </tempo>\r\n"));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    // The map holds 65 top-level entries.
    EXPECT_EQ (root->getNumChildElements(), 65);

    struct Case
    {
        const char* entry;
        const char* startTag;
        const char* lights;
    };

    // Each case pairs an entry's opening tag with a piece of its attributes line; the light values
    // are compared as the hex text the file holds.
    const Case cases[] = {
        { "toggle_play", "<toggle_play note=\"35\" channel=\"1\" modifiers=\"0\">", "flags=\"8\" leds_null=\"90 23 00\" leds_on=\"90 23 01\" leds_off=\"90 23 00\"" },
        { "tap_tempo", "<tap_tempo note=\"90\" channel=\"1\" modifiers=\"0\">", "flags=\"0\"/>" },
        { "encoder_nav_back", "<encoder_nav_back note=\"38\" channel=\"-1\" modifiers=\"0\">", "leds_null=\"90 2b 0a\" leds_on=\"90 2b 0a\" leds_off=\"90 2b 0a\"" },
        { "pad_1", "<pad_1 note=\"51\" channel=\"-1\" modifiers=\"0\">", "leds_null=\"90 34 00\" leds_on=\"90 34 0f\" leds_off=\"90 34 6e\"" },
        { "pad_4", "<pad_4>", "leds_null=\"90 37 00\" leds_on=\"90 37 0f\" leds_off=\"90 37 6e\"" },
        { "style_section_bridge_5", "<style_section_bridge_5 note=\"17\" channel=\"1\" modifiers=\"0\">", "leds_off=\"90 11 50\"" },
        { "bank_memory_16", "<bank_memory_16 note=\"75\" channel=\"1\" modifiers=\"0\">", "leds_null=\"90 4b 00\" leds_on=\"90 4b 0f\" leds_off=\"90 4b 4b\"" },
        { "style_master_volume", "<style_master_volume control=\"68\" value=\"127\" channel=\"1\" modifiers=\"0\">", "flags=\"0\"/>" },
        { "melody_track1_mute", "<melody_track1_mute note=\"44\" channel=\"1\" modifiers=\"0\">", "leds_null=\"90 28 00\" leds_on=\"90 2c 00\" leds_off=\"90 2c 19\"" },
        { "melody_track4_mute", "<melody_track4_mute note=\"47\" channel=\"1\" modifiers=\"0\">", "leds_null=\"90 2f 00\" leds_on=\"90 2f 00\" leds_off=\"90 2f 19\"" },
        { "keyboard_octave_down", "<keyboard_octave_down note=\"36\" channel=\"1\" modifiers=\"0\">", "leds_null=\"90 24 3c\" leds_on=\"90 24 0f\" leds_off=\"90 24 3c\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        // The tag must be indented two spaces and followed at once by its attributes line, so the
        // tag's name showing up anywhere else does not match.
        const auto start = text.indexOf ("  " + juce::String (c.startTag) + "\r\n    <attributes ");
        ASSERT_GE (start, 0);
        // The search stops at the entry's closing tag, so light values of a later entry cannot
        // satisfy it.
        EXPECT_TRUE (text.substring (start).upToFirstOccurrenceOf ("\r\n  </", false, false).contains (c.lights));
    }
}

TEST_F (TomberControlFileTest, FirstStartCreatesTheFolderChainWritesTheMapAndStoresItsDigest)
{
    // The documents folder itself is missing, so install must create every folder down to the
    // target.
    ASSERT_FALSE (documents.getFile().exists());
    install();

    EXPECT_TRUE (bytesOf (target()) == map);
    EXPECT_EQ (corvanta::test::storedValue (TomberControlFile::hashKey), TomberControlFile::digestOf (map));
    // The digest is 64 lowercase hex characters; the case matters, since a stored digest in
    // capitals counts as a different one below.
    EXPECT_EQ (TomberControlFile::digestOf (map).length(), 64);
    EXPECT_TRUE (TomberControlFile::digestOf (map).containsOnly ("0123456789abcdef"));
}

TEST_F (TomberControlFileTest, WritesAgainOnlyWhenTheFileIsGoneOrTheStoredDigestDiffers)
{
    const juce::String usersEdit ("<lib::midi_controls_map leds_output_id=\"Mine\"/>");

    struct Case
    {
        const char* situation;
        std::function<void (const juce::File& target)> change;
        bool rewritten;
    };

    // Only the user's edit, made under the map's own stored digest, is kept. A missing file, or a
    // stored digest that is not the map's exact text, brings the map back, even when that text is
    // the same digest in capitals.
    const Case cases[] = {
        { "the user edited the file", [&] (const juce::File& file) { file.replaceWithText (usersEdit); }, false },
        { "the file was deleted", [] (const juce::File& file) { file.deleteFile(); }, true },
        { "another map was installed last", [&] (const juce::File& file) { file.replaceWithText (usersEdit); corvanta::test::storeValue (TomberControlFile::hashKey, juce::String::repeatedString ("0", 64)); }, true },
        { "the digest was stored in capitals", [&] (const juce::File& file) { file.replaceWithText (usersEdit); corvanta::test::storeValue (TomberControlFile::hashKey, TomberControlFile::digestOf (map).toUpperCase()); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        // Each case starts from a fresh install, so the stored digest is the map's before the
        // change is made.
        install();
        ASSERT_TRUE (bytesOf (target()) == map);

        c.change (target());
        install();

        if (c.rewritten)
            EXPECT_TRUE (bytesOf (target()) == map);
        else
            EXPECT_EQ (target().loadFileAsString(), usersEdit);

        // Whichever way the case went, the map's digest is what stays stored.
        EXPECT_EQ (corvanta::test::storedValue (TomberControlFile::hashKey), TomberControlFile::digestOf (map));
        // Deleting the target sends the next case back to a first install.
        target().deleteFile();
    }
}

TEST_F (TomberControlFileTest, AFolderInTheFilesPlaceIsLeftAloneAndNothingIsStored)
{
    for (auto withContent : { false, true })
    {
        SCOPED_TRACE (withContent ? "folder with a file in it" : "empty folder");
        // The store is cleared on each pass so nothing the first pass stores can shape the second.
        corvanta::test::clearSettingsStore();
        ASSERT_TRUE (target().createDirectory());

        if (withContent)
        {
            ASSERT_TRUE (target().getChildFile ("notes.txt").replaceWithText ("mine"));
        }

        // Installing twice shows the folder is passed over on a later start as well, not only on
        // the first.
        install();
        install();

        EXPECT_TRUE (target().isDirectory());
        EXPECT_EQ (target().getChildFile ("notes.txt").existsAsFile(), withContent);
        EXPECT_FALSE (corvanta::test::isStored (TomberControlFile::hashKey));
    }
}

TEST_F (TomberControlFileTest, AMapTheDiskTakesOnlyInPartLeavesTheFileAsItWasAndStoresNothing)
{
    const juce::String earlierMap ("<lib::midi_controls_map leds_output_id=\"Earlier\"/>");
    ASSERT_TRUE (target().getParentDirectory().createDirectory());
    ASSERT_TRUE (target().replaceWithText (earlierMap));
    ASSERT_GT (map.getSize(), 4096u);

    {
        // While this object holds the limit, files can grow only to 4096 bytes, less than the map,
        // so the write cannot finish.
        const corvanta::test::FileSizeLimit fullDisk (4096);
        ASSERT_TRUE (fullDisk.isHeld());
        TomberControlFile::install (documents.getFile(), map, *store);
    }

    EXPECT_EQ (target().loadFileAsString(), earlierMap);
    // The folder still holds only the map file, so the failed write left nothing else beside it.
    EXPECT_EQ (target().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_FALSE (corvanta::test::isStored (TomberControlFile::hashKey));

    // The next start writes it.
    install();
    EXPECT_TRUE (bytesOf (target()) == map);
}
