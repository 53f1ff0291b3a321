#include "WebAssetRoute.h"

#include "core/EmbeddedResources.h"

namespace corvanta::web
{
namespace
{
const char* const javaScriptType = "application/javascript; charset=utf-8";

struct AssetRoute
{
    const char* path;
    const char* resourceName;
    const char* contentType;
};

const AssetRoute assetRoutes[] = {
    { "/", "index_html", "text/html; charset=utf-8" },
    { "/index.html", "index_html", "text/html; charset=utf-8" },
    { "/styles.css", "styles_css", "text/css; charset=utf-8" },
    { "/app.js", "app_js", javaScriptType },
    { "/momentum-controller.js", "momentumcontroller_js", javaScriptType },
    { "/control-configuration-client.js", "controlconfigurationclient_js", javaScriptType },
    { "/control-appearance.js", "controlappearance_js", javaScriptType },
    { "/control-interaction-binder.js", "controlinteractionbinder_js", javaScriptType },
    { "/control-button-editor.js", "controlbuttoneditor_js", javaScriptType },
    { "/tomber-browser-support.js", "tomberbrowsersupport_js", javaScriptType },
};

HttpResponse notFound()
{
    return { 404, "text/plain; charset=utf-8", "Not found." };
}
} // namespace

HttpResponse makeFaviconResponse (const juce::String& contentType)
{
    int size = 0;
    const auto* data = core::embeddedResourceByName ("favicon_png", size);

    if (data == nullptr)
        return notFound();

    HttpResponse response (200, contentType, {});
    response.isBinary = true;
    response.binaryBody.replaceAll (data, (size_t) size);
    return response;
}

HttpResponse serveWebAsset (const juce::String& path)
{
    if (path == "/favicon.png")
        return makeFaviconResponse ("image/png");

    for (const auto& route : assetRoutes)
    {
        if (path != route.path)
            continue;

        int size = 0;
        const auto* data = core::embeddedResourceByName (route.resourceName, size);

        if (data == nullptr)
            return notFound();

        // The files are UTF-8 as stored; they are passed on byte for byte.
        return { 200, route.contentType, juce::String::fromUTF8 (data, size) };
    }

    return notFound();
}
} // namespace corvanta::web
