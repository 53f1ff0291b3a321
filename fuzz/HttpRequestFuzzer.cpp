// A request as a device on the network may send it: the bytes the server holds, read as
// text the way the server reads them, split into request line, headers and body, and the
// headers the server looks at.

#include "core/Utf8Text.h"
#include "web/server/HttpRequest.h"
#include "web/server/RequestOrigin.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace corvanta::web;

    const auto text = corvanta::core::decodeUtf8WithReplacement (data, size);
    parseContentLength (text);

    HttpRequest request;

    if (! parseHttpRequest (text, request))
        return 0;

    for (const auto* name : { "Host", "Origin", "Upgrade", "Connection", "Sec-WebSocket-Key", "Content-Type" })
        findHeaderValue (request.headers, name);

    isRequestFromSameOrigin (request.headers);
    isHostOfThisComputer (request.headers, namesOfThisComputer ("corvanta.local"));
    return 0;
}
