// The real program started on settings stores it cannot read, each test in a network
// namespace of its own with a fresh HOME.

#include "core/XmlTextScreen.h"
#include "support/BridgeTestClients.h"
#include "support/ProgramLauncher.h"
#include "support/StallingXmlTexts.h"

#include <gtest/gtest.h>

using corvanta::test::ProgramLauncher;
using corvanta::test::stallingXmlTexts;

namespace
{
constexpr int pageServerPort = 47111;
constexpr int patience = 10000;

juce::File unreadableCopy (const juce::File& store, int number)
{
    return store.getSiblingFile ("Corvanta.settings.unreadable-" + juce::String (number));
}

class SettingsStoreEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ProgramLauncher::getProgramFile().existsAsFile()) << "CORVANTA_PROGRAM is not set";
        home = juce::File::createTempFile ("home");
        ASSERT_TRUE (home.createDirectory().wasOk());
    }

    void TearDown() override { home.deleteRecursively(); }

    juce::File home;
};
} // namespace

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
            auto document = corvanta::core::XmlTextScreen::parse (store);
            return document != nullptr && document->hasTagName ("PROPERTIES") && document->getNumChildElements() > 0;
        }, patience));

        EXPECT_EQ (program.terminate(), 0);
    }
}
