#pragma once

#include "BridgeReply.h"
#include "settings/WebControlSettings.h"
#include "web/server/HttpRequest.h"

namespace corvanta::web
{
/** POST /api/control-configuration: the page's control editor lists, reads, changes and resets
    the web control definitions. Every successful reply ends with the revision of the controls.
    Connection threads; the settings store serialises them.
*/
class ControlConfigurationHandler
{
public:
    explicit ControlConfigurationHandler (settings::WebControlSettings& webControlSettings);

    BridgeReply handle (const HttpRequest& request);

private:
    settings::WebControlSettings& webControlSettings;
};
} // namespace corvanta::web
