/*
 * Tests that the web asset route serves exactly the files named in the build's served-files list,
 * each with the listed content type and byte for byte the embedded resource. Helpers fetch an
 * embedded resource by a name derived from the file name and flatten a response body, text or
 * binary, into raw bytes. Other helpers find the source list, the build's output folder and the
 * committed icon through directory macros set by the build. Further tests pin exact path matching
 * with a plain-text 404, the favicon's binary wire form and PNG header, and that the generator
 * program reproduces the committed icon.
 */
#include "core/EmbeddedResources.h"
#include "web/bridge/WebAssetRoute.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::web;

namespace
{
std::string embeddedBytes (const char* resourceName)
{
    int size = 0;
    const auto* data = core::embeddedResourceByName (resourceName, size);
    // An unknown name gives null, which becomes an empty string; the tests read empty as "not
    // embedded".
    return data != nullptr ? std::string (data, (size_t) size) : std::string();
}

std::string bodyBytes (const HttpResponse& response)
{
    // Binary responses keep their bytes in binaryBody and text responses in body, so the two kinds
    // need different flattening before comparing with raw resource bytes.
    if (response.isBinary)
        return std::string (static_cast<const char*> (response.binaryBody.getData()), response.binaryBody.getSize());

    return response.body.toStdString();
}

juce::File servedFilesList()
{
    return juce::File (CORVANTA_SOURCE_DIR).getChildFile ("src/web/client/served-files.json");
}

juce::File servedFilesFolder()
{
    return juce::File (CORVANTA_BINARY_DIR).getChildFile ("web-client");
}

juce::File committedIcon()
{
    return juce::File (CORVANTA_SOURCE_DIR).getChildFile ("src/web/client/favicon.png");
}
} // namespace

TEST (WebAssetRoute, ServesEachPageFileWithItsTypeOrNotFoundUntilTheFileIsEmbedded)
{
    // The one list of the served files, as the build reads it: URL path, source, content type.
    const auto list = juce::JSON::parse (servedFilesList().loadFileAsString());
    const auto* files = list["files"].getArray();
    ASSERT_NE (files, nullptr);
    ASSERT_FALSE (files->isEmpty());

    for (const auto& file : *files)
    {
        const auto path = file["path"].toString();
        const auto contentType = file["type"].toString();
        const auto fileName = juce::File::createFileWithoutCheckingPath ("/" + file["source"].toString()).getFileName();
        // The resource name is the file name with dots turned into underscores and hyphens
        // dropped; for example favicon.png becomes favicon_png, the name looked up below.
        const auto resourceName = fileName.replace (".", "_").removeCharacters ("-");
        SCOPED_TRACE (path);

        const auto response = serveWebAsset (path);
        const auto stored = embeddedBytes (resourceName.toRawUTF8());

        // A listed file that this build did not embed must still get the 404 text, not a failure.
        if (stored.empty())
        {
            EXPECT_EQ (response.statusCode, 404);
            EXPECT_EQ (response.body, "Not found.");
            continue;
        }

        // Stored bytes, non-ASCII characters included, leave exactly as they are: the file the build made.
        juce::MemoryBlock built;
        ASSERT_TRUE (servedFilesFolder().getChildFile (fileName).loadFileAsData (built));
        EXPECT_EQ (response.statusCode, 200);
        EXPECT_EQ (response.contentType, contentType);
        EXPECT_EQ (bodyBytes (response), stored);
        // Also ties the embedded bytes to the file the build wrote into web-client, so a stale
        // embedding fails here.
        EXPECT_EQ (stored, std::string (static_cast<const char*> (built.getData()), built.getSize()));
    }
}

TEST (WebAssetRoute, PathsAreComparedExactly)
{
    // Changed case, a query string, a trailing slash, a missing leading slash and the empty path
    // all miss, as do names that are not in the served list.
    for (const char* path : { "/INDEX.HTML", "/index.html?v=2", "/?v=2", "/app.js?v=2", "/styles.css/", "/api/unknown",
                              "/favicon.png?x", "/Favicon.png", "", "index.html", "/Corvanta.xml", "/Tomber.corvanta" })
    {
        SCOPED_TRACE (path);
        const auto response = serveWebAsset (path);
        EXPECT_EQ (response.statusCode, 404);
        EXPECT_EQ (response.contentType, "text/plain; charset=utf-8");
        EXPECT_EQ (response.body, "Not found.");
    }
}

TEST (WebAssetRoute, FaviconIsTheEmbeddedIconAsBytes)
{
    const auto response = serveWebAsset ("/favicon.png");
    const auto icon = embeddedBytes ("favicon_png");

    ASSERT_FALSE (icon.empty());
    EXPECT_EQ (response.statusCode, 200);
    EXPECT_EQ (response.contentType, "image/png");
    EXPECT_TRUE (response.isBinary);
    EXPECT_EQ (bodyBytes (response), icon);

    // serialise gives the full HTTP bytes. Content-Length must equal the icon's byte count, and
    // the message must end with exactly those bytes, so nothing is appended or re-encoded.
    const auto wire = response.serialise();
    const std::string text (static_cast<const char*> (wire.getData()), wire.getSize());
    EXPECT_NE (text.find ("\r\nContent-Length: " + std::to_string (icon.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ (text.substr (text.size() - icon.size()), icon);

    // The content type comes from the argument while the bytes stay the same icon.
    EXPECT_EQ (bodyBytes (makeFaviconResponse ("image/x-icon")), icon);
    EXPECT_EQ (makeFaviconResponse ("image/x-icon").contentType, "image/x-icon");
}

TEST (WebAssetRoute, IconIsA180By180EightBitRgbaPng)
{
    const auto icon = embeddedBytes ("favicon_png");
    // 33 bytes is the 8-byte signature, then a 4-byte length, the 4-byte IHDR tag, 13 bytes of
    // header data and a 4-byte CRC; the checks below read up to offset 25.
    ASSERT_GE (icon.size(), 33u);

    EXPECT_EQ (icon.substr (0, 8), std::string ("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ (icon.substr (12, 4), "IHDR");

    // Reads four bytes as a big-endian unsigned value, the order PNG uses for width and height;
    // the cast through uint8_t stops high bytes from sign-extending.
    const auto bigEndian = [&icon] (size_t at)
    { return ((uint32_t) (uint8_t) icon[at] << 24) | ((uint32_t) (uint8_t) icon[at + 1] << 16) | ((uint32_t) (uint8_t) icon[at + 2] << 8) | (uint8_t) icon[at + 3]; };

    EXPECT_EQ (bigEndian (16), 180u);
    EXPECT_EQ (bigEndian (20), 180u);
    EXPECT_EQ ((int) (uint8_t) icon[24], 8); // bits per channel
    EXPECT_EQ ((int) (uint8_t) icon[25], 6); // truecolour with alpha
}

TEST (WebAssetRoute, IconGeneratorReproducesTheCommittedIcon)
{
    const juce::TemporaryFile output (".png");
    juce::ChildProcess generator;

    // The generator gets the temporary output path as its one argument, and must finish within 60
    // seconds with exit code 0.
    ASSERT_TRUE (generator.start (juce::StringArray { CORVANTA_FAVICON_GENERATOR, output.getFile().getFullPathName() }));
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u);

    juce::MemoryBlock generated, committed;
    ASSERT_TRUE (output.getFile().loadFileAsData (generated));
    ASSERT_TRUE (committedIcon().loadFileAsData (committed));

    EXPECT_TRUE (generated == committed) << "run the icon generator and commit its output";
    // Closes the loop: the embedded resource must equal the committed file as well as the freshly
    // generated one.
    EXPECT_EQ (embeddedBytes ("favicon_png"), std::string (static_cast<const char*> (committed.getData()), committed.getSize()));
}
