/*
 * Tests the update check in three layers. Parsing and comparing dotted-digit versions is tested
 * directly, and so is picking the first line with text from a published file. The full
 * `checkForUpdate` runs against a scripted HTTP server on loopback that serves, redirects, stays
 * silent or is absent. The helpers wrap `parseVersion` and `checkForUpdate`, using a cancel flag
 * that is never set. Cancellation tests run the check through `std::async` and set an atomic flag
 * while a silent server or silent name server holds it up. The last test runs on a thread of its
 * own because the name server's namespaces belong to the thread that creates it.
 */
#include "support/ScriptedHttpServer.h"
#include "support/SilentNameServer.h"
#include "ui/VersionCheck.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using corvanta::test::ScriptedHttpServer;
using corvanta::ui::VersionCheck;

namespace
{
// Returns whatever parts parseVersion leaves behind and ignores its verdict; a rejected text
// yields an empty vector, as the test below checks.
std::vector<juce::String> parsed (const juce::String& text)
{
    std::vector<juce::String> parts;
    VersionCheck::parseVersion (text, parts);
    return parts;
}

juce::String originOf (const ScriptedHttpServer& server)
{
    return "http://127.0.0.1:" + juce::String (server.getPort());
}

// Runs a whole check with a cancel flag that is never set, so only the limits, the server or a
// refusal can end it.
corvanta::ui::VersionCheckResult check (const juce::String& origin, corvanta::platform::SmallDownload::Limits limits = {})
{
    std::atomic<bool> cancelled { false };
    return VersionCheck::checkForUpdate (origin, cancelled, limits);
}
} // namespace

TEST (VersionCheck, VersionsCompareByTheValueOfEachPart)
{
    struct Case
    {
        const char* a;
        const char* b;
        int order;
    };

    // Missing trailing parts count as zero, since "1.0" equals "1.0.0". Parts compare as numbers,
    // not text, since "1.10" is above "1.9". Leading zeros, empty parts and spaces around parts
    // drop out. Parts longer than any machine integer still compare by value, so "1.99999999999"
    // is below "1.100000000000".
    const Case cases[] = {
        { "1.0.0", "1.0.1", -1 },
        { "1.0.0", "1.0.0", 0 },
        { "1.0", "1.0.0", 0 },
        { "1.0.0.1", "1.0.0", 1 },
        { "0.9.9", "1.0.0", -1 },
        { "1.10", "1.9", 1 },
        { "01.002", "1.2", 0 },
        { "1..2", "1.2", 0 },
        { " 1 . 2 ", "1.2", 0 },
        { "1.99999999999", "1.100000000000", -1 },
        { "1.99999999999999999999999", "1.99999999999999999999998", 1 },
        { "2", "1.99999999999999999999999", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " against " + c.b);
        std::vector<juce::String> a, b;
        ASSERT_TRUE (VersionCheck::parseVersion (c.a, a));
        ASSERT_TRUE (VersionCheck::parseVersion (c.b, b));
        EXPECT_EQ (VersionCheck::compareVersions (a, b), c.order);
        // Checking b against a as well proves the order is antisymmetric: a -1 one way must be a 1
        // the other.
        EXPECT_EQ (VersionCheck::compareVersions (b, a), -c.order);
    }
}

TEST (VersionCheck, OnlyDigitsSeparatedByDotsAreAVersion)
{
    struct Case
    {
        const char* text;
        bool isVersion;
    };

    // Only digits, dots and surrounding spaces pass; one letter, sign, comma or hyphen rejects the
    // whole text, and text without any digit, such as "..." or " ", is no version.
    const Case cases[] = {
        { "1.2.0", true }, { "7", true }, { "1..2", true }, { " 1.2.0 ", true },
        { "v2", false }, { "1.0-beta", false }, { "1.0.0a", false }, { "+1.0", false }, { "1,0", false },
        { "", false }, { "...", false }, { " ", false }, { "<html>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Seeding the vector with a leftover entry shows parseVersion replaces its contents: a
        // rejected text leaves it empty rather than untouched.
        std::vector<juce::String> parts { "left over" };
        EXPECT_EQ (VersionCheck::parseVersion (c.text, parts), c.isVersion);
        EXPECT_EQ (parts.empty(), ! c.isVersion);
    }

    // Empty parts between doubled dots are dropped rather than kept as empty strings.
    EXPECT_EQ (parsed ("1..2"), (std::vector<juce::String> { "1", "2" }));
}

TEST (VersionCheck, TheLatestVersionIsTheFirstLineWithText)
{
    // Blank lines, whether CRLF, LF or whitespace only, are skipped and the chosen line is
    // trimmed; the later "0.1" line is never read.
    const juce::String file ("\r\n   \n\t 1.2.0  \r\n0.1\n");
    EXPECT_EQ (VersionCheck::readLatestVersion ({ file.toRawUTF8(), file.getNumBytesAsUTF8() }), "1.2.0");
    // An empty block has no line with text and yields an empty string.
    EXPECT_EQ (VersionCheck::readLatestVersion ({}), "");
}

TEST (VersionCheck, ANewerPublishedVersionIsAnUpdateAndEverythingElseIsNot)
{
    struct Case
    {
        const char* served;
        ScriptedHttpServer::Reply reply;
        const char* latest;
        bool update;
    };

    // A file that starts with a valid version but is padded with '9' to 10 MiB; the expected empty
    // latest version shows an oversized body is not read for its first line.
    std::string tenMegabytes ("9.9.9\n");
    tenMegabytes.resize (10 * 1024 * 1024, '9');

    // A first line that is no version, such as "v2" or an HTML page, is still reported as latest
    // but never as an update; a 404 reports an empty latest even though its body holds a version.
    // The garbage case has no expected latest, so only the update flag is checked for it.
    const Case cases[] = {
        { "1.0.1", ScriptedHttpServer::respond (200, "1.0.1\n"), "1.0.1", true },
        { "1.2.0 after empty lines", ScriptedHttpServer::respond (200, "\r\n\r\n  1.2.0  \r\n"), "1.2.0", true },
        { "1.0.0", ScriptedHttpServer::respond (200, "1.0.0"), "1.0.0", false },
        { "1.0", ScriptedHttpServer::respond (200, "1.0"), "1.0", false },
        { "0.9.9", ScriptedHttpServer::respond (200, "0.9.9"), "0.9.9", false },
        { "v2", ScriptedHttpServer::respond (200, "v2"), "v2", false },
        { "garbage", ScriptedHttpServer::respond (200, std::string ("\x01\xff\xfe\x00 1.5", 8)), nullptr, false },
        { "a page", ScriptedHttpServer::respond (200, "<html><body>2.0</body></html>"), "<html><body>2.0</body></html>", false },
        { "an empty file", ScriptedHttpServer::respond (200, ""), "", false },
        { "a missing file", ScriptedHttpServer::respond (404, "9.9.9"), "", false },
        { "ten megabytes", ScriptedHttpServer::respond (200, tenMegabytes), "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.served);
        ScriptedHttpServer server ([&] (const juce::String& path)
        {
            // Only the version file path gets the case's reply; any other path gets a 404, so a
            // check asking elsewhere would find no update.
            return path == VersionCheck::versionFilePath ? c.reply : ScriptedHttpServer::respond (404, "");
        });
        ASSERT_GT (server.getPort(), 0);

        const auto result = check (originOf (server));
        EXPECT_EQ (result.installedVersion, JUCE_APPLICATION_VERSION_STRING);
        if (c.latest != nullptr)
        {
            EXPECT_EQ (result.latestVersion, c.latest);
        }

        EXPECT_EQ (result.updateAvailable, c.update);
        // Exactly one request per check, so nothing is retried or fetched twice.
        EXPECT_EQ (server.getRequestCount(), 1);
    }
}

TEST (VersionCheck, RedirectsAreFollowedUpToFive)
{
    // With hops at 5 the check follows five redirects and reaches the file; with 6 the sixth
    // redirect is not followed, so no version is read and no update is found.
    for (auto hops : { 5, 6 })
    {
        SCOPED_TRACE (hops);
        ScriptedHttpServer server ([hops] (const juce::String& path)
        {
            // The first request, for the version file, counts as hop 0; each redirected path
            // carries its hop number as its last segment.
            const auto hop = path.startsWith ("/hop/") ? path.fromLastOccurrenceOf ("/", false, false).getIntValue() : 0;

            if (hop < hops)
                return ScriptedHttpServer::respond (301, "", "Location: /hop/" + std::to_string (hop + 1) + "\r\n");

            return ScriptedHttpServer::respond (200, "1.2.0");
        });

        const auto result = check (originOf (server));
        EXPECT_EQ (result.updateAvailable, hops <= 5);
    }
}

TEST (VersionCheck, ASilentServerOrARefusedConnectionEndsTheCheckWithoutAnUpdate)
{
    // Every request gets this same reply, which the test treats as a server that never answers.
    ScriptedHttpServer silent ([] (const juce::String&) { return ScriptedHttpServer::Reply { {}, true }; });

    corvanta::platform::SmallDownload::Limits limits;
    // A 300 ms total timeout bounds the check; the 30 s wait below only keeps the test itself from
    // hanging.
    limits.totalTimeoutMs = 300;

    auto ending = std::async (std::launch::async, [&] { return check (originOf (silent), limits); });
    ASSERT_EQ (ending.wait_for (std::chrono::seconds (30)), std::future_status::ready);
    EXPECT_FALSE (ending.get().updateAvailable);

    // Nothing listens on a port that was just released.
    juce::StreamingSocket released;
    // Port 0 lets the system choose a free port, and closing the listener leaves that port
    // refusing connections.
    ASSERT_TRUE (released.createListener (0, "127.0.0.1"));
    const auto port = released.getBoundPort();
    released.close();
    EXPECT_FALSE (check ("http://127.0.0.1:" + juce::String (port)).updateAvailable);
}

TEST (VersionCheck, ACancelledCheckEndsWithoutWaitingForTheServer)
{
    ScriptedHttpServer silent ([] (const juce::String&) { return ScriptedHttpServer::Reply { {}, true }; });
    std::atomic<bool> cancelled { false };

    auto ending = std::async (std::launch::async, [&] { return VersionCheck::checkForUpdate (originOf (silent), cancelled); });
    // Polls for up to about five seconds, 1 ms at a time, so that cancellation hits a check
    // already waiting on the server.
    for (int i = 0; i < 5000 && silent.getRequestCount() == 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    ASSERT_EQ (silent.getRequestCount(), 1);

    // Set only once the request has arrived, so this flag, not a timeout, is what must end the
    // check.
    cancelled = true;

    // Well before the ten seconds a silent server could otherwise take.
    ASSERT_EQ (ending.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_FALSE (ending.get().updateAvailable);
}

TEST (VersionCheck, ACancelledCheckEndsWithoutWaitingForTheNameOfTheSite)
{
    // The site is named by a host name; a router that drops name queries leaves its lookup
    // waiting, here for minutes. The namespaces the name server needs are those of the thread
    // that makes it, and of the threads that one starts.
    std::thread ([]
    {
        corvanta::test::SilentNameServer nameServer;
        juce::String error;
        ASSERT_TRUE (nameServer.isReady (error)) << error;

        std::atomic<bool> cancelled { false };
        // A host name rather than an IP literal forces a name lookup, which the silent name server
        // receives and never answers.
        auto ending = std::async (std::launch::async, [&] { return VersionCheck::checkForUpdate ("http://updates.corvanta.test", cancelled); });
        // Waits up to 5000 ms for the lookup; cancellation follows either way, and the result is
        // only asserted after the name server is closed.
        const auto asked = nameServer.waitForQuery (5000);
        cancelled = true;

        // The name server never answers, so only a check that leaves the lookup behind ends here.
        // Closing it afterwards keeps a check that waits for the lookup from outlasting the test.
        const auto ended = ending.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        nameServer.close();

        EXPECT_TRUE (asked);
        EXPECT_TRUE (ended);
        EXPECT_FALSE (ending.get().updateAvailable);
    }).join();
}
