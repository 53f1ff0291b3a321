#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** One parsed HTTP request, as every request handler of the program receives it. */
struct HttpRequest
{
    juce::String method;  // first token of the request line, upper-cased
    juce::String path;    // second token as sent; a query string stays part of it
    juce::String headers; // everything before the first blank line, the request line included
    juce::String body;    // everything after that blank line
};

/** Splits raw request text into an HttpRequest. False when the header block has no end
    ("\r\n\r\n") or the request line has fewer than two space-separated tokens.
*/
bool parseHttpRequest (const juce::String& rawText, HttpRequest& request);

/** The value of the first "Content-Length:" found anywhere in the text, in any letter
    case; 0 when there is none or it has no digits. Values beyond the int range are clamped.
*/
int parseContentLength (const juce::String& text);

/** The value of the first header line of the block whose name matches (ignoring case),
    trimmed; empty when there is none.
*/
juce::String findHeaderValue (const juce::String& headerBlock, const juce::String& headerName);
} // namespace corvanta::web
