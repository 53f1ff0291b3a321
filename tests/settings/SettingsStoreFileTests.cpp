#include "settings/ManagedPropertiesFile.h"
#include "settings/SettingsStoreFile.h"
#include "support/ImmovableFile.h"
#include "support/ProportionalTime.h"
#include "support/StallingXmlTexts.h"
#include "support/TextEncodings.h"

#include <gtest/gtest.h>

using corvanta::settings::ManagedPropertiesFile;
using corvanta::settings::SettingsStoreFile;

namespace
{
const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n");

/** A store as the framework lays it out, with the given number of values as another program
    might have left them, about 230 bytes each, and the window's width last. */
juce::String storeWithValues (int count)
{
    juce::MemoryOutputStream text;
    text << header << "<PROPERTIES>\r\n";

    for (int i = 0; i < count; ++i)
        text << "  <VALUE name=\"another.program.entry." << i << "\" val=\"{&#13;&#10;  &quot;name&quot;: "
             << "&quot;A value some other program kept here, number " << i << "&quot;,&#13;&#10;  &quot;x&quot;: 1&#13;&#10;}\"/>\r\n";

    text << "  <VALUE name=\"windowWidth\" val=\"1000\"/>\r\n</PROPERTIES>\r\n";
    return text.toString();
}

class SettingsStoreFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("store");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        store = folder.getChildFile ("Corvanta.settings");
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File copy (int number) const { return SettingsStoreFile::getUnreadableCopyFile (store, number); }

    juce::File folder, store;
};
} // namespace

TEST_F (SettingsStoreFileTest, TenTimesTheValuesTakeAboutTenTimesAsLongToRead)
{
    const auto smallerStore = folder.getChildFile ("smaller.settings");
    ASSERT_TRUE (smallerStore.replaceWithText (storeWithValues (400)));
    ASSERT_TRUE (store.replaceWithText (storeWithValues (4000)));
    ASSERT_LE (store.getSize(), SettingsStoreFile::maximumSize);

    juce::StringPairArray values (false);
    ASSERT_TRUE (SettingsStoreFile::readValues (store, values));
    EXPECT_EQ (values.size(), 4001);
    EXPECT_EQ (values["windowWidth"], "1000");
    EXPECT_EQ (values["another.program.entry.3999"], "{\r\n  \"name\": \"A value some other program kept here, number 3999\",\r\n  \"x\": 1\r\n}");

    // Reading a value by looking it up among all those read before would make this about 100.
    const auto ratio = corvanta::test::timeRatio ([&] { SettingsStoreFile::readValues (smallerStore, values); },
                                                  [&] { SettingsStoreFile::readValues (store, values); });
    EXPECT_LT (ratio, 30.0);
}

TEST_F (SettingsStoreFileTest, AStoreBeyondTheSizeLimitIsSetAsideUnread)
{
    const auto sized = [] (juce::int64 size)
    {
        // White space inside the root fills the file to the size.
        const juce::String start (header + "<PROPERTIES><VALUE name=\"windowWidth\" val=\"1000\"/>");
        const juce::String end ("</PROPERTIES>");
        return start + juce::String::repeatedString (" ", (int) size - start.length() - end.length()) + end;
    };

    ASSERT_TRUE (store.replaceWithText (sized (SettingsStoreFile::maximumSize)));
    SettingsStoreFile atTheLimit (store);
    juce::StringPairArray values (false);
    atTheLimit.load (values);
    EXPECT_EQ (values["windowWidth"], "1000");
    EXPECT_FALSE (copy (1).exists());

    const auto beyond = sized (SettingsStoreFile::maximumSize + 1);
    ASSERT_TRUE (store.replaceWithText (beyond));
    SettingsStoreFile beyondTheLimit (store);
    beyondTheLimit.load (values);
    EXPECT_EQ (values.size(), 0);
    EXPECT_FALSE (store.exists());
    EXPECT_EQ (copy (1).loadFileAsString(), beyond);
}

TEST_F (SettingsStoreFileTest, NothingIsWrittenThatTheLoaderWouldSetAside)
{
    SettingsStoreFile storeFile (store);
    juce::StringPairArray values (false);
    values.set ("windowWidth", "1000");
    values.set ("filler", {});
    ASSERT_EQ (storeFile.write (values), SettingsStoreFile::WriteResult::written);
    const auto room = (int) (SettingsStoreFile::maximumSize - store.getSize());

    // Each written as "&#1114109;", ten bytes: the limit counts what the file holds.
    const auto referenced = juce::String::repeatedString (juce::String::charToString (0x10fffd), 1000);
    values.set ("filler", referenced + juce::String::repeatedString ("x", room - 10000));
    ASSERT_EQ (storeFile.write (values), SettingsStoreFile::WriteResult::written);
    const auto atTheLimit = store.loadFileAsString();
    EXPECT_EQ (store.getSize(), SettingsStoreFile::maximumSize);

    values.set ("filler", values["filler"] + "x");
    EXPECT_EQ (storeFile.write (values), SettingsStoreFile::WriteResult::tooLarge);
    EXPECT_EQ (store.loadFileAsString(), atTheLimit);

    juce::StringPairArray read (false);
    storeFile.load (read);
    EXPECT_EQ (read["windowWidth"], "1000");
    EXPECT_FALSE (copy (1).exists());
}

TEST_F (SettingsStoreFileTest, AStoreWithSurrogateReferencesAsEarlierBuildsWroteItIsReadWhole)
{
    // A folder of broken bytes written as a reference to a lone half, and a character beyond
    // U+FFFF that had reached the program as two halves written as a reference to each.
    ASSERT_TRUE (store.replaceWithText (header + "<PROPERTIES>\r\n"
                                        "  <VALUE name=\"presetSaveDirectory\" val=\"/home/u/Lieder &#55296;\"/>\r\n"
                                        "  <VALUE name=\"label\" val=\"&#55358;&#56641; Fill\"/>\r\n"
                                        "  <VALUE name=\"windowWidth\" val=\"1000\"/>\r\n"
                                        "</PROPERTIES>\r\n"));

    SettingsStoreFile storeFile (store);
    juce::StringPairArray values;
    storeFile.load (values);

    EXPECT_FALSE (copy (1).exists());
    EXPECT_EQ (values["windowWidth"], "1000");
    EXPECT_EQ (values["presetSaveDirectory"], juce::String (juce::CharPointer_UTF8 ("/home/u/Lieder \xef\xbf\xbd")));
    EXPECT_EQ (values["label"], juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\xa5\x81 Fill")));
}

TEST_F (SettingsStoreFileTest, TextInUtf16WithItsByteOrderMarkIsReadAsTheSameText)
{
    const auto bytes = [] (const std::string& raw) { return juce::MemoryBlock (raw.data(), raw.size()); };
    const auto text = header + juce::String (juce::CharPointer_UTF8 ("<PROPERTIES><VALUE name=\"presetSaveDirectory\" val=\"C:\\B&#252;hne\\Lieder &#127929;\"/>"
                                                                     "<VALUE name=\"controlName\" val=\"B\xc3\xbchne \xe2\x99\xaa \xf0\x9f\x8e\xb9\"/></PROPERTIES>\r\n"));
    const auto withLoneSurrogate = [] (juce::MemoryBlock utf16)
    {
        auto* units = static_cast<juce::uint8*> (utf16.getData());
        units[utf16.getSize() - 2] = 0x00;
        units[utf16.getSize() - 1] = 0xd8;
        return utf16;
    };
    const auto utf8 = text.toUTF8();

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool read;
    };

    const Case cases[] = {
        { "UTF-16 little-endian with its mark, as Notepad saves \"Unicode\"", corvanta::test::utf16Bytes (text, true), true },
        { "UTF-16 big-endian with its mark", corvanta::test::utf16Bytes (text, false), true },
        { "UTF-8 with its mark", bytes ("\xef\xbb\xbf" + std::string (utf8.getAddress())), true },
        { "UTF-16 without a mark", corvanta::test::utf16Bytes (text, true, false), false },
        { "UTF-16 cut in the middle of a character", [&] { auto b = corvanta::test::utf16Bytes (text, true); b.setSize (b.getSize() - 1); return b; }(), false },
        { "UTF-16 with a lone surrogate half", withLoneSurrogate (corvanta::test::utf16Bytes (header + "<PROPERTIES/> ", true)), false },
        { "UTF-32 with its mark", bytes (std::string ("\xff\xfe\x00\x00<\x00\x00\x00/\x00\x00\x00>\x00\x00\x00", 16)), false },
        { "Latin-1", bytes ("<PROPERTIES><VALUE name=\"n\" val=\"B\xfchne\"/></PROPERTIES>"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        store.deleteFile();
        copy (1).deleteFile();
        ASSERT_TRUE (store.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        SettingsStoreFile storeFile (store);
        juce::StringPairArray values (false);
        storeFile.load (values);

        if (c.read)
        {
            EXPECT_EQ (values["presetSaveDirectory"], juce::String (juce::CharPointer_UTF8 ("C:\\B\xc3\xbchne\\Lieder \xf0\x9f\x8e\xb9")));
            EXPECT_EQ (values["controlName"], juce::String (juce::CharPointer_UTF8 ("B\xc3\xbchne \xe2\x99\xaa \xf0\x9f\x8e\xb9")));
            EXPECT_TRUE (store.exists());
        }
        else
        {
            EXPECT_EQ (values.size(), 0);
            EXPECT_TRUE (copy (1).exists());
        }
    }
}

TEST_F (SettingsStoreFileTest, WritesWhatTheFrameworkReadsAndReadsWhatItWrote)
{
    // Earlier versions of the program read and wrote the store through the framework.
    juce::StringPairArray values (false);
    values.set ("windowWidth", "1000");
    values.set ("webControl.control-1", "{\r\n  \"name\": \"<One> & \\\"two\\\"\"\r\n}");
    values.set ("presetSaveDirectory", juce::String (juce::CharPointer_UTF8 ("/home/b\xc3\xbchne")));
    values.set ("looksLikeXml", "<a b=\"1\"/>");

    SettingsStoreFile storeFile (store);
    ASSERT_EQ (storeFile.write (values), SettingsStoreFile::WriteResult::written);

    {
        juce::PropertiesFile framework (store, ManagedPropertiesFile::makeOptions());
        EXPECT_EQ (framework.getAllProperties(), values);
        EXPECT_EQ (framework.getAllProperties().size(), values.size());
    }

    // The framework writes a value that parses as XML as an element, read back on one line.
    const auto frameworkStore = folder.getChildFile ("framework.settings");
    juce::StringPairArray frameworkValues;

    {
        juce::PropertiesFile framework (frameworkStore, ManagedPropertiesFile::makeOptions());

        for (const auto& key : values.getAllKeys())
            framework.setValue (key, values[key]);

        framework.setValue ("windowWidth", "1200");
        ASSERT_TRUE (frameworkStore.loadFileAsString().contains ("<a b=\"1\"/>"));
    }

    {
        juce::PropertiesFile framework (frameworkStore, ManagedPropertiesFile::makeOptions());
        frameworkValues = framework.getAllProperties();
    }

    juce::StringPairArray read (false);
    ASSERT_TRUE (SettingsStoreFile::readValues (frameworkStore, read));
    EXPECT_EQ (read, frameworkValues);
    EXPECT_EQ (read["windowWidth"], "1200");

    // A repeated key reads as its last value, as the framework reads it.
    ASSERT_TRUE (store.replaceWithText ("<PROPERTIES><VALUE name=\"k\" val=\"1\"/><VALUE name=\"\" val=\"x\"/>"
                                        "<VALUE name=\"k\" val=\"2\"/></PROPERTIES>"));
    ASSERT_TRUE (SettingsStoreFile::readValues (store, read));
    EXPECT_EQ (read.size(), 1);
    EXPECT_EQ (read["k"], "2");
}

TEST_F (SettingsStoreFileTest, EveryUnreadableStoreIsKeptUnderANumberOfItsOwn)
{
    struct Case
    {
        const char* what;
        juce::String text;
    };

    std::vector<Case> cases;

    for (const auto& stalling : corvanta::test::stallingXmlTexts)
        cases.push_back ({ stalling.what, stalling.text });

    cases.push_back ({ "cut short", "<PROPERTIES><VALUE name=\"windowX\" val=\"5\"" });
    cases.push_back ({ "another root", "<SETTINGS/>" });

    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        ASSERT_TRUE (store.replaceWithText (cases[i].text));

        SettingsStoreFile storeFile (store);
        juce::StringPairArray values (false);
        values.set ("left over", "x");
        storeFile.load (values);
        EXPECT_EQ (values.size(), 0);
        EXPECT_FALSE (store.exists());
        EXPECT_FALSE (storeFile.hasUnreadableStoreInPlace());

        for (size_t earlier = 0; earlier <= i; ++earlier)
            EXPECT_EQ (copy ((int) earlier + 1).loadFileAsString(), cases[earlier].text);
    }

    EXPECT_EQ (copy (2).getFileName(), "Corvanta.settings.unreadable-2");

    // A readable store and a missing one stay as they are.
    const juce::String readable ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES><VALUE name=\"windowX\" val=\"5\"/></PROPERTIES>");
    ASSERT_TRUE (store.replaceWithText (readable));
    SettingsStoreFile readableStore (store);
    juce::StringPairArray values (false);
    readableStore.load (values);
    EXPECT_EQ (values["windowX"], "5");
    EXPECT_EQ (store.loadFileAsString(), readable);

    store.deleteFile();
    SettingsStoreFile missingStore (store);
    missingStore.load (values);
    EXPECT_EQ (values.size(), 0);
    EXPECT_FALSE (copy ((int) cases.size() + 1).exists());
}

TEST_F (SettingsStoreFileTest, AnUnreadableStoreThatCannotBeMovedIsSetAsideByTheFirstWriteThatCan)
{
    const juce::String unreadable ("<PROPERTIES><VALUE name=\"windowX\"");
    ASSERT_TRUE (store.replaceWithText (unreadable));
    corvanta::test::ImmovableFile held (store);

    if (! held.isHeld())
        GTEST_SKIP() << "The file system of " << folder.getFullPathName() << " keeps no immutable attribute.";

    SettingsStoreFile storeFile (store);
    juce::StringPairArray values (false);
    storeFile.load (values);
    EXPECT_EQ (values.size(), 0);
    EXPECT_TRUE (storeFile.hasUnreadableStoreInPlace());
    EXPECT_FALSE (copy (1).exists());

    // While it cannot be moved, nothing replaces it.
    values.set ("windowWidth", "1000");
    EXPECT_EQ (storeFile.write (values), SettingsStoreFile::WriteResult::notWritten);
    EXPECT_EQ (store.loadFileAsString(), unreadable);
    EXPECT_FALSE (copy (1).exists());

    held.release();
    values.set ("windowHeight", "660");
    EXPECT_EQ (storeFile.write (values), SettingsStoreFile::WriteResult::written);
    EXPECT_FALSE (storeFile.hasUnreadableStoreInPlace());
    EXPECT_EQ (copy (1).loadFileAsString(), unreadable);

    juce::StringPairArray written (false);
    ASSERT_TRUE (SettingsStoreFile::readValues (store, written));
    EXPECT_EQ (written, values);
}
