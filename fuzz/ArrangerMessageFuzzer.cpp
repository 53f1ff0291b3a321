// What the arranger's programming interface sends: a run of text messages (split here at zero
// bytes), each decoded as the client decodes a text frame and merged into its state, then read
// back as the REST interface reads it.

#include "core/Utf8Text.h"
#include "web/arranger/TomberApiClient.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace corvanta;

    web::TomberApiClient client;
    const auto* end = data + size;

    for (const auto* start = data; start < end;)
    {
        const auto* messageEnd = std::find (start, end, (std::uint8_t) 0);
        const auto text = core::decodeUtf8WithReplacement (start, (size_t) (messageEnd - start));

        if (text.isNotEmpty())
            client.handleMessage (text);

        start = messageEnd + 1;
    }

    client.getSnapshot();
    client.getDebugLogs();
    return 0;
}
