// The arranger's state as the client derives it from what the fake arranger sends, and the
// requests the client sends back.

#include "support/TomberClientHarness.h"
#include "support/TomberSampleTree.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvanta;
using corvanta::test::FakeArranger;
using corvanta::test::TomberClientHarness;
using corvanta::test::TomberSampleTree;
using Tree = corvanta::test::TomberSampleTree;

namespace
{
// Milliseconds the request tests wait for the fake arranger to receive a text frame.
constexpr int patience = 5000;

// Gives the 16 bank memory names the sample tree should yield: "Memory 1" to "Memory 16", except
// that the third is empty. An unnamed slot must therefore keep its place as an empty string.
juce::StringArray bankMemoryNamesOfTheSampleTree()
{
    juce::StringArray names;

    for (int i = 1; i <= 16; ++i)
        names.add (i == 3 ? juce::String() : "Memory " + juce::String (i));

    return names;
}

// Reduces a listing to (path, isDirectory) pairs, so whole listings can be compared with
// EXPECT_EQ, order included.
std::vector<std::pair<juce::String, bool>> itemsOf (const web::TomberBrowserState& browser)
{
    std::vector<std::pair<juce::String, bool>> items;

    for (auto& item : browser.items)
        items.emplace_back (item.path, item.isDirectory);

    return items;
}

// Builds text for depth nested objects. Depth 3 gives {"a":{"a":{}}}: two openers, the innermost
// {}, and two closers. Depth must be at least 1.
juce::String nestedObjects (int depth)
{
    return juce::String::repeatedString (R"({"a":)", depth - 1) + "{}" + juce::String::repeatedString ("}", depth - 1);
}
} // namespace

//==============================================================================
TEST (TomberApiClientState, WholeTreeGivesBrowsersActivePathsNamesTempoAndOneCallback)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    const auto callsBefore = harness.getCallCount();

    // The whole sample tree, delivered over the socket, is the first state the client sees on this
    // link.
    ASSERT_TRUE (harness.deliver (Tree::makeText()));

    const auto snapshot = harness.client->getSnapshot();
    const auto* styles = snapshot.findBrowser ("styles");
    ASSERT_NE (styles, nullptr);
    EXPECT_EQ (styles->currentDirectory, "/");
    EXPECT_EQ (styles->activePath, "/Pop/(12) Ballad.sty");
    // The listing keeps the arranger's entries and their order as sent, including an entry with an
    // empty path that is marked as a directory.
    EXPECT_EQ (itemsOf (*styles), (std::vector<std::pair<juce::String, bool>> { { "/Pop/", true }, { "/(070) Ballad.sty", false }, { "", true } }));

    EXPECT_EQ (snapshot.findBrowser ("presets")->activePath, "/Presets/Grand.prs");
    EXPECT_EQ (snapshot.findBrowser ("banks")->activePath, "/Banks/Live.bnk");
    EXPECT_EQ (snapshot.findBrowser ("lyrics")->activePath, "/Lyrics/Song.txt");
    EXPECT_EQ (itemsOf (*snapshot.findBrowser ("programs")), (std::vector<std::pair<juce::String, bool>> { { "/Piano.prg", false } }));

    // Browsers with no folder or activation in the sample tree still report "/" and an empty
    // active path.
    for (auto* name : { "programs", "songs", "audio", "patterns" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (snapshot.findBrowser (name)->currentDirectory, "/");
        EXPECT_TRUE (snapshot.findBrowser (name)->activePath.isEmpty());
    }

    // Browser lookup is case-sensitive: "Styles" finds nothing.
    EXPECT_EQ (snapshot.findBrowser ("Styles"), nullptr);

    // Unnamed slots come back as empty strings in their places, so positions line up with the
    // arranger's memories.
    EXPECT_EQ (snapshot.styleMemoryNames, juce::StringArray ("Intro", "Verse", "", ""));
    EXPECT_EQ (snapshot.bankMemoryNames, bankMemoryNamesOfTheSampleTree());
    EXPECT_EQ (snapshot.padNames, juce::StringArray ("Clap", "", "", ""));
    EXPECT_EQ (snapshot.tempoBpm, 120);
    // Loading a whole tree is not a style activation, so the revision stays at 0.
    EXPECT_EQ (snapshot.stylesFeedbackRevision, 0u);

    // A whole tree yields exactly one callback, and that callback carries both the browser flag
    // and the tempo.
    ASSERT_EQ (harness.getCallCount(), callsBefore + 1);
    const auto change = harness.getCalls().back().change;
    EXPECT_TRUE (change.browserDataChanged);
    EXPECT_TRUE (change.tempoChanged);
    EXPECT_EQ (change.tempoBpm, 120);

    // Both logs hold the raw text exactly as received. A whole tree counts as browser data, so it
    // also goes into browserReceived.
    const auto logs = harness.client->getDebugLogs();
    EXPECT_EQ (logs.received, juce::StringArray (Tree::makeText()));
    EXPECT_EQ (logs.browserReceived, juce::StringArray (Tree::makeText()));
}

TEST (TomberApiClientState, PortfolioInPlaceOfResourcesGivesTheSameResult)
{
    // Each pass feeds a fresh client through handleMessage, with no socket. The two snapshots
    // therefore differ only in the name given to the resources node.
    web::TomberApiSnapshot snapshots[2];
    const char* names[] = { "resources", "portfolio" };

    for (int i = 0; i < 2; ++i)
    {
        web::TomberApiClient client;
        client.handleMessage (Tree::makeText (names[i]));
        snapshots[i] = client.getSnapshot();
    }

    EXPECT_EQ (snapshots[1].styleMemoryNames, snapshots[0].styleMemoryNames);
    EXPECT_EQ (snapshots[1].bankMemoryNames, snapshots[0].bankMemoryNames);

    for (auto* browser : { "styles", "presets", "banks", "lyrics" })
    {
        SCOPED_TRACE (browser);
        // The active path must not be empty, so the equality below cannot pass just because two
        // empty strings match.
        EXPECT_FALSE (snapshots[1].findBrowser (browser)->activePath.isEmpty());
        EXPECT_EQ (snapshots[1].findBrowser (browser)->activePath, snapshots[0].findBrowser (browser)->activePath);
    }
}

TEST (TomberApiClientState, UpdatesMergeOnlyAlongTheChainOfIdsFromATopLevelNode)
{
    using Check = std::function<void (const web::TomberApiSnapshot&)>;

    // callsBack says whether onStateChanged fires. browserDataChanged says whether the update
    // counts as browser data, which is seen both in the callback's flag and in whether
    // browserReceived grows.
    struct Case
    {
        const char* name;
        juce::String update;
        bool callsBack;
        bool browserDataChanged;
        Check check;
    };

    // Returns a check that compares the styles browser's current folder with the expected string.
    const auto stylesDirectoryIs = [] (const char* expected)
    {
        return [expected] (const web::TomberApiSnapshot& s) { EXPECT_EQ (s.findBrowser ("styles")->currentDirectory, expected); };
    };

    // An update is a chain of nested id/value pairs, and it merges only when its outer id names a
    // top-level node and each inner id names a child of the node before it. Ids written as whole
    // doubles still match, but 100.5 matches nothing. An inner node's id on its own at the top
    // level is not searched for deeper in the tree.
    const Case cases[] = {
        { "nested ids with the new folder innermost",
          Tree::chain ({ Tree::browsersId, Tree::stylesId, Tree::stylesDirectoryId }, "/Pop/"), true, true, stylesDirectoryIs ("/Pop/") },
        { "the same ids written as doubles",
          Tree::chain ({ 100.0, 110.0, 111.0 }, "/Pop/"), true, true, stylesDirectoryIs ("/Pop/") },
        { "a fractional id matches nothing",
          Tree::chain ({ 100.5, 110, 111 }, "/Pop/"), false, false, stylesDirectoryIs ("/") },
        { "the folder node's id alone at the top level",
          Tree::chain ({ Tree::stylesDirectoryId }, "/Pop/"), false, false, stylesDirectoryIs ("/") },
        { "an id the tree does not have",
          Tree::chain ({ 999 }, 1), false, false, stylesDirectoryIs ("/") },
        { "a new listing",
          Tree::chain ({ Tree::browsersId, Tree::stylesId, Tree::stylesFilesId }, juce::JSON::parse (R"([{"relative_path": "/New.sty", "is_directory": false}])")),
          true, true,
          [] (const web::TomberApiSnapshot& s) { EXPECT_EQ (itemsOf (*s.findBrowser ("styles")), (std::vector<std::pair<juce::String, bool>> { { "/New.sty", false } })); } },
        { "a preset activation rebuilds the active paths but is no style change",
          Tree::chain ({ Tree::resourcesId, Tree::presetId, Tree::presetFileId }, "/Presets/Organ.prs"), true, true,
          [] (const web::TomberApiSnapshot& s)
          {
              EXPECT_EQ (s.findBrowser ("presets")->activePath, "/Presets/Organ.prs");
              EXPECT_EQ (s.stylesFeedbackRevision, 0u);
          } },
        { "a style activation raises the revision by one",
          Tree::chain ({ Tree::resourcesId, Tree::styleId, Tree::styleFileId }, "/Pop/Rock.sty"), true, true,
          [] (const web::TomberApiSnapshot& s)
          {
              EXPECT_EQ (s.findBrowser ("styles")->activePath, "/Pop/Rock.sty");
              EXPECT_EQ (s.stylesFeedbackRevision, 1u);
          } },
        { "a pad that becomes assigned shows its file",
          Tree::chain ({ Tree::padsId, Tree::pad1Id, Tree::pad1AssignedId }, true), true, true,
          [] (const web::TomberApiSnapshot& s) { EXPECT_EQ (s.padNames, juce::StringArray ("Clap", "Snare", "", "")); } },
        { "a tempo update changes the tempo and no browser data",
          Tree::chain ({ Tree::playerId, Tree::tempoHolderId, Tree::tempoId }, 96), true, false,
          [] (const web::TomberApiSnapshot& s) { EXPECT_EQ (s.tempoBpm, 96); } },
    };

    // Each case gets a fresh harness and the full sample tree, so no case can see another case's
    // update.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TomberClientHarness harness;
        ASSERT_TRUE (harness.connect());
        ASSERT_TRUE (harness.deliver (Tree::makeText()));
        const auto callsBefore = harness.getCallCount();

        ASSERT_TRUE (harness.deliver (c.update));

        c.check (harness.client->getSnapshot());
        // Every update is logged as received, whether or not it merged.
        EXPECT_EQ (harness.client->getDebugLogs().received.size(), 2);
        // browserReceived grows only when the update counts as browser data. A tempo update and
        // updates that match nothing leave it at the single whole-tree entry.
        EXPECT_EQ (harness.client->getDebugLogs().browserReceived.size(), c.browserDataChanged ? 2 : 1);
        ASSERT_EQ (harness.getCallCount(), callsBefore + (c.callsBack ? 1 : 0));

        if (c.callsBack)
        {
            EXPECT_EQ (harness.getCalls().back().change.browserDataChanged, c.browserDataChanged);
        }
    }
}

TEST (TomberApiClientState, TempoIsAWholeNumberFrom20To400AndOtherwiseKept)
{
    struct Case
    {
        const char* value;
        int expectedTempo;
    };

    // Only whole numbers from 20 to 400 are taken, and 120.9 is truncated to 120. Strings,
    // booleans, null, negatives, out-of-range values and numbers too large for an int all leave
    // the tempo at 100.
    const Case cases[] = {
        { "120", 120 }, { "20", 20 }, { "400", 400 }, { "120.9", 120 }, { "19", 100 }, { "401", 100 },
        { "\"120\"", 100 }, { "true", 100 }, { "-5", 100 }, { "1e300", 100 }, { "5000000000", 100 }, { "null", 100 },
        { "18446744073709551736", 100 }, // 2^64 + 120: saturated, not wrapped to 120
    };

    // One client serves every case. Each case first resets the tempo to 100 with a tree that has
    // no browsers, then clears the recorded changes so that only the update's callback is counted.
    web::TomberApiClient client;
    std::vector<web::TomberStateChange> changes;
    client.onStateChanged = [&] (const web::TomberStateChange& change) { changes.push_back (change); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        client.handleMessage (Tree::makeTextWithoutBrowsers (100));
        changes.clear();

        // The update is a three-level id chain whose innermost value is the tempo text under test,
        // spliced in unquoted so that it is parsed as JSON.
        client.handleMessage (R"({"id": 400, "value": {"id": 11215, "value": {"id": 58, "value": )" + juce::String (c.value) + "}}}");

        EXPECT_EQ (client.getSnapshot().tempoBpm, c.expectedTempo);

        // When the tempo is kept, no callback fires at all. No case expects 100 as a real change,
        // so this test can tell the two outcomes apart.
        if (c.expectedTempo == 100)
        {
            EXPECT_TRUE (changes.empty());
        }
        else
        {
            ASSERT_EQ (changes.size(), 1u);
            EXPECT_TRUE (changes[0].tempoChanged);
            EXPECT_FALSE (changes[0].browserDataChanged);
            EXPECT_EQ (changes[0].tempoBpm, c.expectedTempo);
        }
    }
}

TEST (TomberApiClientState, TreesWithoutBrowsersLeaveTheDerivedDataAsItWas)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.deliver (Tree::makeText()));
    // Moving the styles folder to /Pop/ lets the later checks tell whether a tree without browsers
    // resets the folder to the sample tree's "/".
    ASSERT_TRUE (harness.deliver (Tree::chain ({ Tree::browsersId, Tree::stylesId, Tree::stylesDirectoryId }, "/Pop/")));
    const auto before = harness.client->getSnapshot();
    const auto callsBefore = harness.getCallCount();

    ASSERT_TRUE (harness.deliver (Tree::makeTextWithoutBrowsers (90)));
    // The second tempo, 91, confirms that the tempo is still read from each such tree even though
    // its browser data is ignored.
    ASSERT_TRUE (harness.deliver (Tree::makeTextWithoutBrowsers (91)));

    const auto after = harness.client->getSnapshot();
    EXPECT_EQ (after.findBrowser ("styles")->currentDirectory, "/Pop/");
    EXPECT_EQ (itemsOf (*after.findBrowser ("styles")), itemsOf (*before.findBrowser ("styles")));
    EXPECT_EQ (after.styleMemoryNames, before.styleMemoryNames);
    EXPECT_EQ (after.padNames, before.padNames);
    EXPECT_EQ (after.tempoBpm, 91);

    // A whole tree always counts as new browser data.
    ASSERT_EQ (harness.getCallCount(), callsBefore + 2);
    EXPECT_TRUE (harness.getCalls().back().change.browserDataChanged);

    // With the browsers node gone, an update to it finds nothing to merge.
    ASSERT_TRUE (harness.deliver (Tree::chain ({ Tree::browsersId, Tree::stylesId, Tree::stylesDirectoryId }, "/Jazz/")));
    // The folder stays at /Pop/, kept from the earlier derived state.
    EXPECT_EQ (harness.client->getSnapshot().findBrowser ("styles")->currentDirectory, "/Pop/");
}

TEST (TomberApiClientState, UpdateBeforeAnyTreeIsLoggedAndChangesNothing)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    const auto callsBefore = harness.getCallCount();

    ASSERT_TRUE (harness.deliver (Tree::chain ({ Tree::browsersId, Tree::stylesId, Tree::stylesDirectoryId }, "/Pop/")));

    // The update is still logged as received, even though there is no tree to merge it into.
    EXPECT_EQ (harness.client->getDebugLogs().received.size(), 1);
    // Before any tree, the snapshot still lists a styles browser, but with an empty folder rather
    // than "/".
    EXPECT_TRUE (harness.client->getSnapshot().findBrowser ("styles")->currentDirectory.isEmpty());
    EXPECT_EQ (harness.getCallCount(), callsBefore);
}

TEST (TomberApiClientState, MessagesThatAreNotJsonObjectsWithin512LevelsAreIgnoredUnlogged)
{
    struct Case
    {
        const char* name;
        juce::String text;
        bool handled;
    };

    // A message is handled only if it parses as a JSON object nested at most 512 deep. Depth 512
    // is handled and depth 513 is not, and 100000 nested arrays must be rejected too.
    const Case cases[] = {
        { "not JSON", "tree, please", false },
        { "cut-off JSON", R"({"browsers": {"id": 1)", false },
        { "an array", "[1, 2, 3]", false },
        { "objects nested 513 deep", nestedObjects (513), false },
        { "arrays nested 100000 deep", juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000), false },
        { "objects nested 512 deep", nestedObjects (512), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TomberClientHarness harness;
        ASSERT_TRUE (harness.connect());
        const auto callsBefore = harness.getCallCount();

        ASSERT_TRUE (harness.deliver (c.text));

        EXPECT_EQ (harness.client->getDebugLogs().received.size(), c.handled ? 1 : 0);
        // A handled message has no id, so it is taken as a whole tree and fires one callback.
        EXPECT_EQ (harness.getCallCount(), callsBefore + (c.handled ? 1 : 0)); // a whole tree
        // Messages that are dropped leave the link connected.
        EXPECT_TRUE (harness.client->getSnapshot().connected);
    }
}

TEST (TomberApiClientState, LogsKeepTheLast200EntriesOfAtMost32768Characters)
{
    web::TomberApiClient client;

    // 201 messages with values 0 to 200 are sent. The log holds 200 entries, so the one with value
    // 0 drops out and the oldest kept entry has value 1.
    for (int i = 0; i < 201; ++i)
        client.handleMessage (R"({"id": 1, "value": )" + juce::String (i) + "}");

    auto received = client.getDebugLogs().received;
    ASSERT_EQ (received.size(), 200);
    EXPECT_EQ (received[0], R"({"id": 1, "value": 1})");
    EXPECT_EQ (received[199], R"({"id": 1, "value": 200})");

    // The wrapper plus 40000 characters exceeds 32768, so the log stores only the first 32768
    // characters.
    const auto longMessage = R"({"text": ")" + juce::String::repeatedString ("z", 40000) + R"("})";
    client.handleMessage (longMessage);
    EXPECT_EQ (client.getDebugLogs().received.strings.getLast(), longMessage.substring (0, 32768));
    EXPECT_EQ (client.getDebugLogs().browserReceived.size(), 1); // the whole tree

    client.clearDebugLogs();
    const auto cleared = client.getDebugLogs();
    // clearDebugLogs empties all three logs: received, browserReceived and sent.
    EXPECT_TRUE (cleared.received.isEmpty() && cleared.browserReceived.isEmpty() && cleared.sent.isEmpty());
}

//==============================================================================
TEST (TomberApiClientRequests, FolderRequestCarriesTheBrowserIdsWithThePathInnermost)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.deliver (Tree::makeText()));

    ASSERT_TRUE (harness.client->setBrowserPath ("styles", "/Pop/"));
    ASSERT_TRUE (harness.arranger.waitForFrameCount (FakeArranger::opcodeText, 1, patience));

    // The request is JSON indented by two spaces, with CRLF line ends. It carries the browsers id,
    // the styles id and the styles folder id nested in that order, with the path as the innermost
    // value.
    const juce::String expected = "{\r\n"
                                  "  \"id\": 100,\r\n"
                                  "  \"value\": {\r\n"
                                  "    \"id\": 110,\r\n"
                                  "    \"value\": {\r\n"
                                  "      \"id\": 111,\r\n"
                                  "      \"value\": \"/Pop/\"\r\n"
                                  "    }\r\n"
                                  "  }\r\n"
                                  "}";

    EXPECT_EQ (harness.arranger.getFrames (FakeArranger::opcodeText)[0].getText(), expected);
    // The sent log holds exactly the text written to the socket.
    EXPECT_EQ (harness.client->getDebugLogs().sent, juce::StringArray (expected));
}

TEST (TomberApiClientRequests, ActivationCarriesTheResourcesIdsOfThatBrowsersNode)
{
    struct Case
    {
        const char* resourcesName;
        const char* browser;
        std::vector<int> ids;
    };

    // Cases cover both names for the resources node. In both, the expected outer id is
    // resourcesId, followed by that browser's own node and its file node.
    const Case cases[] = {
        { "resources", "styles", { Tree::resourcesId, Tree::styleId, Tree::styleFileId } },
        { "resources", "presets", { Tree::resourcesId, Tree::presetId, Tree::presetFileId } },
        { "portfolio", "banks", { Tree::resourcesId, Tree::bankId, Tree::bankFileId } },
        { "portfolio", "lyrics", { Tree::resourcesId, Tree::lyricsId, Tree::lyricsFileId } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.resourcesName) + " " + c.browser);
        TomberClientHarness harness;
        ASSERT_TRUE (harness.connect());
        ASSERT_TRUE (harness.deliver (Tree::makeText (c.resourcesName)));

        ASSERT_TRUE (harness.client->activateFile (c.browser, "/A/(1) File.ext"));
        ASSERT_TRUE (harness.arranger.waitForFrameCount (FakeArranger::opcodeText, 1, patience));

        // The request is parsed back and checked level by level, so it does not depend on the
        // formatting of the text.
        const auto request = juce::JSON::parse (harness.arranger.getFrames (FakeArranger::opcodeText)[0].getText());
        EXPECT_EQ ((int) request["id"], c.ids[0]);
        EXPECT_EQ ((int) request["value"]["id"], c.ids[1]);
        EXPECT_EQ ((int) request["value"]["value"]["id"], c.ids[2]);
        EXPECT_EQ (request["value"]["value"]["value"].toString(), "/A/(1) File.ext");
    }
}

TEST (TomberApiClientRequests, RequestsThatCannotBeMadeWriteNothing)
{
    // A copy of the sample tree with current_directory removed from the audio browser, so audio
    // has no folder node to address.
    auto treeWithoutAudioFolder = Tree::make();
    treeWithoutAudioFolder["browsers"]["value"]["audio"]["value"].getDynamicObject()->removeProperty ("current_directory");

    struct Case
    {
        const char* name;
        juce::String tree; // empty: no tree sent
        std::function<bool (web::TomberApiClient&)> request;
    };

    // Each request must return false and send nothing. Activation is refused for songs and
    // programs, a capitalised name matches no browser, audio lacks a folder node, and the last two
    // cases have no tree at all.
    const Case cases[] = {
        { "activation for songs", Tree::makeText(), [] (auto& c) { return c.activateFile ("songs", "/a.sng"); } },
        { "activation for programs", Tree::makeText(), [] (auto& c) { return c.activateFile ("programs", "/a.prg"); } },
        { "browser name with a capital", Tree::makeText(), [] (auto& c) { return c.setBrowserPath ("Styles", "/Pop/"); } },
        { "browser without a folder node", juce::JSON::toString (treeWithoutAudioFolder, true), [] (auto& c) { return c.setBrowserPath ("audio", "/x/"); } },
        { "folder request before any tree", {}, [] (auto& c) { return c.setBrowserPath ("styles", "/Pop/"); } },
        { "activation before any tree", {}, [] (auto& c) { return c.activateFile ("styles", "/a.sty"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TomberClientHarness harness;
        ASSERT_TRUE (harness.connect());

        // An empty tree field means the request is made before any tree has arrived.
        if (c.tree.isNotEmpty())
        {
            ASSERT_TRUE (harness.deliver (c.tree));
        }

        EXPECT_FALSE (c.request (*harness.client));
        ASSERT_TRUE (harness.settle());
        EXPECT_TRUE (harness.arranger.getFrames (FakeArranger::opcodeText).empty());
        EXPECT_TRUE (harness.client->getDebugLogs().sent.isEmpty());
    }
}

TEST (TomberApiClientRequests, RequestsWhileDisconnectedWriteNothing)
{
    TomberClientHarness harness;
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.deliver (Tree::makeText()));
    // After stop, both kinds of request return false even though the tree is still known.
    harness.client->stop();

    EXPECT_FALSE (harness.client->activateFile ("styles", "/a.sty"));
    EXPECT_FALSE (harness.client->setBrowserPath ("styles", "/Pop/"));
    EXPECT_TRUE (harness.arranger.getFrames (FakeArranger::opcodeText).empty());
    EXPECT_TRUE (harness.client->getDebugLogs().sent.isEmpty());
}

TEST (TomberApiClientRequests, WaitsEndAsSoonAsAnHonouringArrangerReportsTheChange)
{
    TomberClientHarness harness;
    // With echoing on, the fake arranger answers each request with a matching update, so the waits
    // below can end as soon as the change shows.
    harness.arranger.setEchoRequests (true);
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.deliver (Tree::makeText()));

    ASSERT_TRUE (harness.client->setBrowserPath ("styles", "/Pop/"));
    EXPECT_TRUE (harness.client->waitForDirectory ("styles", "/Pop/"));

    ASSERT_TRUE (harness.client->activateFile ("styles", "/Pop/Rock.sty"));
    EXPECT_TRUE (harness.client->waitForStylesRevisionAbove (0));

    const auto snapshot = harness.client->getSnapshot();
    EXPECT_EQ (snapshot.stylesFeedbackRevision, 1u);
    EXPECT_EQ (snapshot.findBrowser ("styles")->activePath, "/Pop/Rock.sty");

    // A preset activation is honoured too, but it is no style change.
    ASSERT_TRUE (harness.client->activateFile ("presets", "/Presets/Organ.prs"));
    // Activating a preset does not raise the styles revision, so this wait runs out and returns
    // false while the preset path still updates.
    EXPECT_FALSE (harness.client->waitForStylesRevisionAbove (1));
    EXPECT_EQ (harness.client->getSnapshot().findBrowser ("presets")->activePath, "/Presets/Organ.prs");
}

TEST (TomberApiClientRequests, WaitsGiveUpAfterTheirPollsWhenTheArrangerIgnoresTheRequest)
{
    // Shortened timing keeps the waits that run out brief.
    const auto timing = test::tenthScaleTiming();
    TomberClientHarness harness (timing);
    ASSERT_TRUE (harness.connect());
    ASSERT_TRUE (harness.deliver (Tree::makeText()));

    ASSERT_TRUE (harness.client->setBrowserPath ("styles", "/Read only/"));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (harness.client->waitForDirectory ("styles", "/Read only/"));
    EXPECT_FALSE (harness.client->waitForStylesRevisionAbove (0));
    // Each failed wait takes at least replyWaitMs, so the two together take at least twice that.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - before, 2.0 * timing.replyWaitMs - 10);

    // A directory that only differs in case is not the one asked for.
    ASSERT_TRUE (harness.deliver (Tree::chain ({ Tree::browsersId, Tree::stylesId, Tree::stylesDirectoryId }, "/read only/")));
    EXPECT_FALSE (harness.client->waitForDirectory ("styles", "/Read only/"));
}
