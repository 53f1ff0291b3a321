/*
 * Splits raw HTTP request text into method, path, header block and body, and pulls single values
 * out of header text by case-insensitive name.
 */
#include "HttpRequest.h"

#include "core/SaturatingNumbers.h"

namespace corvanta::web
{
bool parseHttpRequest (const juce::String& rawText, HttpRequest& request)
{
    // The blank line ends the headers; without it parsing fails.
    const auto headerEnd = rawText.indexOf ("\r\n\r\n");

    if (headerEnd < 0)
        return false;

    const auto requestLine = rawText.upToFirstOccurrenceOf ("\r\n", false, false);
    const auto tokens = juce::StringArray::fromTokens (requestLine, " ", "");

    if (tokens.size() < 2)
        return false;

    // For "get /a?b=1 HTTP/1.1" the method becomes "GET" and the path "/a?b=1".
    request.method = tokens[0].toUpperCase();
    request.path = tokens[1];
    request.headers = rawText.substring (0, headerEnd);
    // Skips the four characters of the blank line, so the body is empty when nothing follows it.
    request.body = rawText.substring (headerEnd + 4);
    return true;
}

int parseContentLength (const juce::String& text)
{
    const auto lowered = text.toLowerCase();
    const juce::String name ("content-length:");
    const auto start = lowered.indexOf (name);

    if (start < 0)
        return 0;

    const auto valueStart = start + name.length();
    auto valueEnd = lowered.indexOf (valueStart, "\r\n");

    if (valueEnd < 0)
        valueEnd = lowered.length();

    // For "Content-Length: 42\r\n" the text between the colon and the line end trims to "42".
    return core::SaturatingNumbers::toInt (lowered.substring (valueStart, valueEnd).trim());
}

juce::String findHeaderValue (const juce::String& headerBlock, const juce::String& headerName)
{
    const auto prefix = headerName + ":";

    for (const auto& line : juce::StringArray::fromLines (headerBlock))
        if (line.startsWithIgnoreCase (prefix))
            return line.fromFirstOccurrenceOf (":", false, false).trim();

    return {};
}
} // namespace corvanta::web
