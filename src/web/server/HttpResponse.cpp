#include "HttpResponse.h"

namespace corvanta::web
{
namespace
{
const char* reasonFor (int statusCode)
{
    // Pages look only at the code; every reply that is neither found nor missing has
    // always carried this one reason, and clients may compare the status line as a whole.
    // The redirect and the change that holds without being saved came later and name themselves.
    if (statusCode == 200)
        return "OK";

    if (statusCode == 202)
        return "Accepted";

    if (statusCode == 404)
        return "Not Found";

    if (statusCode == 307)
        return "Temporary Redirect";

    return "Bad Request";
}
} // namespace

HttpResponse::HttpResponse (int code, const juce::String& type, const juce::String& text)
    : statusCode (code),
      contentType (type),
      body (text)
{
}

juce::MemoryBlock HttpResponse::serialise() const
{
    const auto bodyBytes = isBinary ? binaryBody.getSize() : body.getNumBytesAsUTF8();

    juce::String header;
    header << "HTTP/1.1 " << statusCode << " " << reasonFor (statusCode) << "\r\n"
           << "Content-Type: " << contentType << "\r\n"
           << "Content-Length: " << (juce::int64) bodyBytes << "\r\n"
           << "Cache-Control: no-store\r\n";

    if (allowNullOrigin)
        header << "Access-Control-Allow-Origin: null\r\n";

    if (location.isNotEmpty())
        header << "Location: " << location << "\r\n";

    header << "Connection: close\r\n\r\n";

    const auto headerBytes = header.getNumBytesAsUTF8();
    juce::MemoryBlock bytes (headerBytes + bodyBytes);
    bytes.copyFrom (header.toRawUTF8(), 0, headerBytes);

    if (bodyBytes > 0)
        bytes.copyFrom (isBinary ? binaryBody.getData() : (const void*) body.toRawUTF8(), (int) headerBytes, bodyBytes);

    return bytes;
}
} // namespace corvanta::web
