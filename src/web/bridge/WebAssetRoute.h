#pragma once

#include "web/server/HttpResponse.h"

namespace corvanta::web
{
/** Answers a GET for one of the control page's files from the embedded-file table: the
    path is compared exactly, query string included; anything else, and a file the table
    does not hold, gets 404 "Not found.".
*/
HttpResponse serveWebAsset (const juce::String& path);

/** The page icon as a byte reply with the given content type; 404 when the icon is not embedded. */
HttpResponse makeFaviconResponse (const juce::String& contentType);
} // namespace corvanta::web
