// The real program started on settings stores it cannot read, each test in a network
// namespace of its own with a fresh HOME.

#include "core/XmlTextScreen.h"
#include "settings/SettingsStoreFile.h"
#include "support/BridgeTestClients.h"
#include "support/ImmovableFile.h"
#include "support/ProgramLauncher.h"
#include "support/StallingXmlTexts.h"
#include "support/TextEncodings.h"

#include <gtest/gtest.h>

using corvanta::test::ProgramLauncher;
using corvanta::test::stallingXmlTexts;

namespace
{
// The port the program's page server is expected to answer on. All the HTTP helpers below use it.
constexpr int pageServerPort = 47111;
// The time limit passed to each waitFor below.
constexpr int patience = 10000;

// The name under which a set-aside store is expected to be found. The tests expect the first copy
// to carry 1.
juce::File unreadableCopy (const juce::File& store, int number)
{
    return store.getSiblingFile ("Corvanta.settings.unreadable-" + juce::String (number));
}

// The wait ends early if the program exits. The result is true only if the connection state
// answered 200 in time and the program is still running.
bool isListening (ProgramLauncher& program)
{
    return corvanta::test::waitFor ([&]
    {
        return corvanta::test::exchangeHttp (pageServerPort, "GET", "/api/connection-state").status == 200 || ! program.isRunning();
    }, patience) && program.isRunning();
}

juce::String backgroundShown()
{
    return corvanta::test::exchangeHttp (pageServerPort, "GET", "/api/feedback-state").json()["backgroundMode"].toString();
}

corvanta::test::HttpExchange setBackground (const juce::String& mode)
{
    return corvanta::test::exchangeHttp (pageServerPort, "POST", "/api/background", "{\"mode\":\"" + mode + "\"}");
}

/** A store another program filled with values, the black background last, padded with white
    space inside its root to the given size. */
juce::String storeOfSize (juce::int64 size)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";

    for (int i = 0; text.getDataSize() < (size_t) size - 1000; ++i)
        text << "  <VALUE name=\"another.program.entry." << i << "\" val=\"A value some other program kept here, number " << i << "\"/>\n";

    text << "  <VALUE name=\"backgroundMode\" val=\"2\"/>\n";
    const juce::String end ("</PROPERTIES>\n");
    // Everything is ASCII, so the byte count equals the character count. For a size of 4096 and
    // 3200 bytes written, the padding is 4096 - 3200 - 14 = 882 spaces before the closing tag.
    return text.toString() + juce::String::repeatedString (" ", (int) (size - (juce::int64) text.getDataSize()) - end.length()) + end;
}

class SettingsStoreEndToEnd : public ::testing::Test
{
protected:
    // Each test gets a fresh home folder. The program's store and any set-aside copies land inside
    // it.
    void SetUp() override
    {
        // The program under test must exist, or every test stops here.
        ASSERT_TRUE (ProgramLauncher::getProgramFile().existsAsFile()) << "CORVANTA_PROGRAM is not set";
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory().wasOk());
    }

    void TearDown() override { home.deleteRecursively(); }

    juce::File home;
};
} // namespace

// The launchers share one home, so each start finds the copies of the starts before it. It must
// add its own copy with the next number.
TEST_F (SettingsStoreEndToEnd, StoresThatStallTheXmlParserAreSetAsideAndTheProgramListens)
{
    for (int i = 0; i < (int) std::size (stallingXmlTexts); ++i)
    {
        SCOPED_TRACE (stallingXmlTexts[i].what);

        ProgramLauncher program (home);
        const auto store = program.getSettingsFile();
        ASSERT_TRUE (store.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (store.replaceWithText (stallingXmlTexts[i].text));

        ASSERT_TRUE (program.start());
        // The wait also ends if the program exits. The check after it then tells the two cases
        // apart.
        EXPECT_TRUE (corvanta::test::waitFor ([&]
        {
            return corvanta::test::exchangeHttp (pageServerPort, "GET", "/api/connection-state").status == 200 || ! program.isRunning();
        }, patience));
        EXPECT_TRUE (program.isRunning());

        // Each start keeps its own copy; the first one survives the second.
        for (int earlier = 0; earlier <= i; ++earlier)
            EXPECT_EQ (unreadableCopy (store, earlier + 1).loadFileAsString(), stallingXmlTexts[earlier].text);

        // The program starts from an empty store and writes a readable one.
        EXPECT_TRUE (corvanta::test::waitFor ([&]
        {
            // The rewritten store must parse as PROPERTIES with at least one child. An empty or
            // unfinished file would fail this.
            auto document = corvanta::core::XmlTextScreen::parse (store);
            return document != nullptr && document->hasTagName ("PROPERTIES") && document->getNumChildElements() > 0;
        }, patience));

        EXPECT_EQ (program.terminate(), 0);
    }
}

// A store that is read shows the black background it stores. A refused one starts the program with
// the standard background and keeps a copy identical to the original bytes.
TEST_F (SettingsStoreEndToEnd, LargeStoresStoresInUtf16AndEarlierBuildsStoresAreReadAndOnesBeyondTheSizeLimitAreSetAside)
{
    const auto limit = corvanta::settings::SettingsStoreFile::maximumSize;
    const auto asData = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool read;
    };

    const Case cases[] = {
        { "a store of thousands of values at the size limit", asData (storeOfSize (limit)), true },
        { "a store in UTF-16 with its byte-order mark", corvanta::test::utf16Bytes (storeOfSize (4096), true), true },
        { "a store with references to surrogate halves, as earlier builds wrote them",
          asData ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                  "  <VALUE name=\"presetSaveDirectory\" val=\"/home/u/Lieder &#55296;\"/>\r\n"
                  "  <VALUE name=\"midiOutputDeviceIdentifier\" val=\"&#55358;&#56641; out\"/>\r\n"
                  "  <VALUE name=\"backgroundMode\" val=\"2\"/>\r\n</PROPERTIES>\r\n"), true },
        { "a store a byte beyond the size limit", asData (storeOfSize (limit + 1)), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Each case gets a home named by its index, so no case sees another's store or copies.
        const auto caseHome = home.getChildFile (juce::String (&c - cases));
        ProgramLauncher program (caseHome);
        const auto store = program.getSettingsFile();
        ASSERT_TRUE (store.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (store.replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        ASSERT_TRUE (program.start());
        ASSERT_TRUE (isListening (program));
        EXPECT_EQ (backgroundShown(), c.read ? "black" : "standard");

        if (c.read)
        {
            // A store that was read is left in place, with no copy made.
            EXPECT_FALSE (unreadableCopy (store, 1).exists());
        }
        else
        {
            juce::MemoryBlock kept;
            EXPECT_TRUE (unreadableCopy (store, 1).loadFileAsData (kept) && kept == c.bytes);
        }

        EXPECT_EQ (program.terminate(), 0);
    }
}

// The store is unreadable and cannot be moved either. Saving is expected to fail without losing
// the change, and to succeed once the file can move.
TEST_F (SettingsStoreEndToEnd, AStoreThatCanBeNeitherReadNorMovedIsSetAsideByTheFirstChangeAfterItCanBe)
{
    ProgramLauncher program (home);
    const auto store = program.getSettingsFile();
    const juce::String unreadable ("<PROPERTIES><VALUE name=\"backgroundMode\"");
    ASSERT_TRUE (store.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (store.replaceWithText (unreadable));

    // As a file another program holds: it can be read, but not renamed or replaced.
    corvanta::test::ImmovableFile held (store);

    // Only some file systems can hold the file this way. Elsewhere the test is skipped rather than
    // passed.
    if (! held.isHeld())
        GTEST_SKIP() << "The file system of " << home.getFullPathName() << " keeps no immutable attribute.";

    ASSERT_TRUE (program.start());
    ASSERT_TRUE (isListening (program));

    // The change holds, and its reply says why it is not saved.
    const auto changed = setBackground ("black");
    // 202 with a saveError: the change is applied in memory but not saved. The store and the
    // absence of a copy show that nothing was touched.
    EXPECT_EQ (changed.status, 202);
    EXPECT_TRUE (changed.json()["saveError"].toString().contains ("an unreadable settings file lies in its place and cannot be moved aside"));
    EXPECT_EQ (backgroundShown(), "black");
    EXPECT_EQ (store.loadFileAsString(), unreadable);
    EXPECT_FALSE (unreadableCopy (store, 1).exists());

    // Once it can be moved, the next try (a retry, or the next change) keeps it aside and writes
    // what the session changed.
    held.release();
    // A different setting is changed after release. The stored background of 2 shows that the
    // earlier unsaved change is written together with this one.
    ASSERT_EQ (corvanta::test::exchangeHttp (pageServerPort, "POST", "/api/interface-settings",
                                             "{\"setting\":\"momentum\",\"enabled\":false}").status, 200);

    const auto stored = program.readSettings();
    EXPECT_EQ (stored["backgroundMode"], "2");
    EXPECT_EQ (stored["webMomentum"], "0");
    EXPECT_EQ (unreadableCopy (store, 1).loadFileAsString(), unreadable);

    EXPECT_EQ (program.terminate(), 0);
    // The store read after the program has exited still holds the change.
    EXPECT_EQ (program.readSettings()["backgroundMode"], "2");
}
