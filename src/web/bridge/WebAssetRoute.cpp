#include "WebAssetRoute.h"

#include "WebClientRoutes.h"
#include "core/EmbeddedResources.h"

namespace corvanta::web
{
namespace
{
HttpResponse notFound()
{
    return { 404, "text/plain; charset=utf-8", "Not found." };
}

HttpResponse makeBinaryResponse (const char* resourceName, const juce::String& contentType)
{
    int size = 0;
    const auto* data = core::embeddedResourceByName (resourceName, size);

    if (data == nullptr)
        return notFound();

    HttpResponse response (200, contentType, {});
    response.isBinary = true;
    response.binaryBody.replaceAll (data, (size_t) size);
    return response;
}
} // namespace

HttpResponse makeFaviconResponse (const juce::String& contentType)
{
    return makeBinaryResponse ("favicon_png", contentType);
}

HttpResponse serveWebAsset (const juce::String& path)
{
    for (const auto& route : WebClientRoutes::routes)
    {
        if (path != route.path)
            continue;

        const juce::String contentType (route.contentType);

        // A text type names its character set; anything else (the icon) goes out as bytes.
        if (! contentType.contains ("charset="))
            return makeBinaryResponse (route.resourceName, contentType);

        int size = 0;
        const auto* data = core::embeddedResourceByName (route.resourceName, size);

        if (data == nullptr)
            return notFound();

        // The files are UTF-8 as stored; they are passed on byte for byte.
        return { 200, contentType, juce::String::fromUTF8 (data, size) };
    }

    return notFound();
}
} // namespace corvanta::web
