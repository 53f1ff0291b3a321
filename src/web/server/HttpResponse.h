#pragma once

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** One HTTP reply: a text body sent as UTF-8, or a byte body when isBinary is set. */
struct HttpResponse
{
    HttpResponse() = default;
    HttpResponse (int statusCode, const juce::String& contentType, const juce::String& body);

    /** The complete reply as it goes on the wire: status line, headers, blank line, body. */
    juce::MemoryBlock serialise() const;

    int statusCode = 200;
    juce::String contentType;
    juce::String body;
    bool allowNullOrigin = false; // adds "Access-Control-Allow-Origin: null"
    juce::String location;        // when set, adds "Location: " and it: where a redirect leads
    bool isBinary = false;
    juce::MemoryBlock binaryBody;
};
} // namespace corvanta::web
