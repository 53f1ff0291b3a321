/*
 * Tests the lookup of embedded files by resource name. A small hand-made table checks
 * findEmbeddedResource and the hash it keys on. The program's own table is compared byte for byte
 * with the files on disk. The embedding tool is run as a child process to show it refuses two
 * inputs that map to one name. A match needs both the hash and the name, and a miss gives null
 * with size 0.
 */
#include "core/EmbeddedResources.h"
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using namespace corvanta::core;

namespace
{
const char pageBytes[] = "<html>";
const char sheetBytes[] = "body{}";

// Each entry holds a name, its hash, the bytes and their count; 6 is each string's length without
// its terminating zero.
const EmbeddedFileEntry fixtureTable[] = {
    { "index_html", hashEmbeddedResourceName ("index_html"), pageBytes, 6 },
    { "styles_css", hashEmbeddedResourceName ("styles_css"), sheetBytes, 6 },
};
} // namespace

TEST (EmbeddedResources, FindsAnEntryByItsResourceName)
{
    int size = -1;
    // 2 is the number of entries in the table. size starts at -1 so the test can see it
    // overwritten.
    EXPECT_EQ (findEmbeddedResource (fixtureTable, 2, "styles_css", size), sheetBytes);
    EXPECT_EQ (size, 6);
}

TEST (EmbeddedResources, NamesThatAreNotInTheTableGiveNothing)
{
    // "index_htnM" has the same hash as "index_html": the name itself must decide.
    ASSERT_EQ (hashEmbeddedResourceName ("index_htnM"), hashEmbeddedResourceName ("index_html"));

    // Worked hash: 'n' * 31 + 'M' = 110 * 31 + 77 = 3487, and 'm' * 31 + 'l' = 109 * 31 + 108 =
    // 3487. The shared prefix gives both names the same running value, so they collide. Null and
    // empty names must also give null, and every miss writes 0 into size.
    for (const char* name : { (const char*) nullptr, "", "index.html", "unknown_js", "index_htnM" })
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        int size = -1;
        EXPECT_EQ (findEmbeddedResource (fixtureTable, 2, name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (EmbeddedResources, HashIsTimesThirtyOnePlusEachByteModuloTwoToTheThirtySecond)
{
    EXPECT_EQ (hashEmbeddedResourceName (""), 0u);
    EXPECT_EQ (hashEmbeddedResourceName ("a"), 97u);
    // 97 * 31 + 98 = 3105.
    EXPECT_EQ (hashEmbeddedResourceName ("ab"), 97u * 31u + 98u);
    // Long names wrap around instead of overflowing.
    uint32_t expected = 0;
    // uint32_t arithmetic wraps modulo 2^32 by the language's rules, so the loop reproduces the
    // hash for a name long enough to overflow.
    for (auto c : std::string ("controlinteractionbinder_js"))
        expected = expected * 31u + (uint32_t) c;
    EXPECT_EQ (hashEmbeddedResourceName ("controlinteractionbinder_js"), expected);
}

TEST (EmbeddedResources, ProgramTableHoldsEveryFileByteForByte)
{
    // The page's files as the build serves them (its bundles among them), and the resources.
    juce::Array<juce::File> files;
    // findChildFiles with false does not descend into subfolders. The web-client folder must hold
    // files, while the resources folder may be empty.
    juce::File (CORVANTA_BINARY_DIR).getChildFile ("web-client").findChildFiles (files, juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty());
    juce::File (CORVANTA_SOURCE_DIR).getChildFile ("resources").findChildFiles (files, juce::File::findFiles, false);

    for (auto& file : files)
    {
        // Names beginning with a dot are skipped, so they need no table entry.
        if (file.getFileName().startsWith ("."))
            continue;

        // "index.html" becomes "index_html": every dot turns into an underscore and dashes are
        // dropped. Names that differ only in those marks therefore map to one resource.
        const auto resourceName = file.getFileName().replace (".", "_").removeCharacters ("-");
        SCOPED_TRACE (resourceName);

        juce::MemoryBlock expected;
        ASSERT_TRUE (file.loadFileAsData (expected));

        int size = -1;
        // embeddedResourceByName searches the program's generated table, while
        // findEmbeddedResource above takes its table as a parameter.
        const auto* data = embeddedResourceByName (resourceName.toRawUTF8(), size);
        ASSERT_NE (data, nullptr);
        ASSERT_EQ ((size_t) size, expected.getSize());
        EXPECT_EQ (std::memcmp (data, expected.getData(), expected.getSize()), 0);
    }
}

TEST (EmbeddedResources, FilesOfOneNameInTwoFoldersStopTheEmbedderInsteadOfOneHidingTheOther)
{
    // Under this test process's own HOME, where no other test process picks the same name.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("embed-test", "");
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("page/units").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("page/app.js").replaceWithText ("page"));
    ASSERT_TRUE (folder.getChildFile ("page/units/app.js").replaceWithText ("unit"));
    ASSERT_TRUE (folder.getChildFile ("page/units/panel.js").replaceWithText ("panel"));

    const auto embed = [&folder] (juce::StringArray files)
    {
        // The tool takes the output folder first, then each input file.
        juce::StringArray arguments { CORVANTA_EMBED_FILES_TOOL, folder.getChildFile ("out").getFullPathName() };

        for (const auto& file : files)
            arguments.add (folder.getChildFile (file).getFullPathName());

        juce::ChildProcess tool;
        EXPECT_TRUE (tool.start (arguments, juce::ChildProcess::wantStdErr));
        // The error output is read until the process closes it, before waiting for the exit code.
        const auto errors = tool.readAllProcessOutput();
        EXPECT_TRUE (tool.waitForProcessToFinish (60000));
        return std::make_pair (tool.getExitCode(), errors);
    };

    // Both inputs are named app.js, so both map to app_js. The tool must exit nonzero, name the
    // resource and leave no table behind.
    const auto [collisionCode, collisionErrors] = embed ({ "page/app.js", "page/units/app.js" });
    EXPECT_NE (collisionCode, 0u);
    EXPECT_TRUE (collisionErrors.contains ("app_js")) << collisionErrors;
    EXPECT_FALSE (folder.getChildFile ("out/EmbeddedFiles.cpp").exists());

    // Inputs with distinct names from the same two folders embed without error, and both names
    // appear in the table.
    const auto [code, errors] = embed ({ "page/app.js", "page/units/panel.js" });
    EXPECT_EQ (code, 0u) << errors;
    const auto table = folder.getChildFile ("out/EmbeddedFiles.cpp").loadFileAsString();
    EXPECT_TRUE (table.contains ("\"app_js\"") && table.contains ("\"panel_js\"")) << table;

    folder.deleteRecursively();
}
