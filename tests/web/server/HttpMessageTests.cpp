/*
 * Checks the HTTP message helpers on plain text, with no sockets. parseHttpRequest splits raw text
 * into method, path, head and body. parseContentLength and findHeaderValue read single headers,
 * and HttpResponse::serialise turns a response into exact bytes. Most tests walk a table of cases,
 * with SCOPED_TRACE naming the case that failed.
 */
#include "web/server/HttpRequest.h"
#include "web/server/HttpResponse.h"

#include <gtest/gtest.h>

using namespace corvanta::web;

namespace
{
// Builds the string from the block's size rather than as a C string, so the zero byte in the PNG
// body below stays part of the comparison.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}
} // namespace

TEST (ParseHttpRequest, SplitsRequestLineHeadersAndBody)
{
    HttpRequest request;
    // The body begins after the first blank line, so the later blank line and "rest" all belong to
    // the body.
    ASSERT_TRUE (parseHttpRequest ("post /api/x?y=1 HTTP/1.1\r\nHost: a\r\n\r\n{\"a\":1}\r\n\r\nrest", request));

    // The method is upper-cased, while headers keep the request line as sent and stop before the
    // blank line.
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/api/x?y=1");
    EXPECT_EQ (request.headers, "post /api/x?y=1 HTTP/1.1\r\nHost: a");
    EXPECT_EQ (request.body, "{\"a\":1}\r\n\r\nrest");
}

TEST (ParseHttpRequest, RefusesTextWithoutHeaderEndOrWithASingleToken)
{
    struct Case
    {
        const char* text;
        bool parses;
        const char* path;
    };

    // The first three cases lack either the end of the headers or a second token. A request line
    // without a version, as in "GET /", still parses.
    const Case cases[] = {
        { "GET / HTTP/1.1\r\nHost: a\r\n", false, "" },
        { "GET\r\n\r\n", false, "" },
        { "\r\n\r\n", false, "" },
        { "GET /\r\n\r\n", true, "/" },
        // Two spaces make an empty second token: the request parses with an empty path.
        { "GET  /x HTTP/1.1\r\n\r\n", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        HttpRequest request;
        EXPECT_EQ (parseHttpRequest (c.text, request), c.parses);

        if (c.parses)
        {
            EXPECT_EQ (request.path, c.path);
        }
    }
}

TEST (ParseContentLength, FindsTheHeaderInAnyCaseAndReadsItsLeadingDigits)
{
    struct Case
    {
        const char* text;
        int expected;
    };

    // Only leading digits count: "42abc" gives 42, a minus sign is kept, and no digits or no
    // header gives 0. Twenty nines clamp to 2147483647, the largest 32-bit int. No request line is
    // needed.
    const Case cases[] = {
        { "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n", 10 },
        { "POST / HTTP/1.1\r\nCONTENT-LENGTH:7\r\n\r\n", 7 },
        { "POST / HTTP/1.1\r\ncontent-length:   42abc\r\n\r\n", 42 },
        { "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n", -5 },
        { "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 0 },
        { "POST / HTTP/1.1\r\nHost: a\r\n\r\n", 0 },
        { "Content-Length: 99999999999999999999", 2147483647 },
        { "content-length: 3", 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (parseContentLength (c.text), c.expected);
    }
}

TEST (FindHeaderValue, MatchesTheNameIgnoringCaseAndTrimsTheValue)
{
    // "X-Origin" does not answer a search for "Origin", because the whole name must match. Of the
    // two Origin lines the first wins, and the spaces around the Host value are trimmed.
    const juce::String headers = "GET / HTTP/1.1\r\nHost:  example.local:47111 \r\nX-Origin: no\r\nOrigin: http://a\r\nOrigin: http://b";

    EXPECT_EQ (findHeaderValue (headers, "host"), "example.local:47111");
    EXPECT_EQ (findHeaderValue (headers, "Origin"), "http://a");
    EXPECT_EQ (findHeaderValue (headers, "Cookie"), "");
}

TEST (HttpResponse, SerialisesStatusLineAndHeadersInTheirFixedOrder)
{
    struct Case
    {
        int status;
        bool allowNullOrigin;
        const char* expected;
    };

    // Content-Length 6 counts UTF-8 bytes: one for h, two for é and three for llo. The
    // Access-Control-Allow-Origin line appears only with allowNullOrigin, just before Connection.
    // Statuses 409 and 503 carry the phrase "Bad Request".
    const Case cases[] = {
        { 200, false, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nh\xc3\xa9llo" },
        { 404, false, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nh\xc3\xa9llo" },
        { 409, true, "HTTP/1.1 409 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nCache-Control: no-store\r\nAccess-Control-Allow-Origin: null\r\nConnection: close\r\n\r\nh\xc3\xa9llo" },
        { 503, false, "HTTP/1.1 503 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 6\r\nCache-Control: no-store\r\nConnection: close\r\n\r\nh\xc3\xa9llo" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        HttpResponse response (c.status, "text/plain", juce::String::fromUTF8 ("h\xc3\xa9llo"));
        response.allowNullOrigin = c.allowNullOrigin;
        EXPECT_EQ (bytesOf (response.serialise()), c.expected);
    }
}

TEST (HttpResponse, BinaryBodyIsSentInsteadOfTheText)
{
    // With isBinary set, the text "ignored" is not sent; Content-Length 6 is the size of the
    // binary bytes, the zero byte included.
    HttpResponse response (200, "image/png", "ignored");
    response.isBinary = true;
    const char bytes[] = { '\x89', 'P', 'N', 'G', '\0', '\x01' };
    response.binaryBody.append (bytes, sizeof (bytes));

    EXPECT_EQ (bytesOf (response.serialise()),
               std::string ("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 6\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n")
                   + std::string (bytes, sizeof (bytes)));
}
