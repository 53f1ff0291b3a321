#pragma once

#include "web/arranger/TomberApiClient.h"
#include "settings/ControlDefinition.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace corvanta::web
{
/** The replies and pushes that the bridge writes. Everything is in the framework's multi-line
    layout except the fixed compact replies below: only those contain "ok":true without a
    space, which is how the WebSocket tells a success it need not send from an error it must.
*/
namespace BridgeJson
{
    const char* const okReply = "{\"ok\":true}";
    const char* const nativeSessionReply = "{\"ok\":true,\"nativeSession\":true}";
    const char* const invalidJsonReply = "{\"ok\":false,\"error\":\"Invalid JSON.\"}";
    const char* const jsonContentType = "application/json";
}

/** An object with "ok" false and "error" the message. */
juce::String makeErrorJson (const juce::String& message);

/** The empty text for a compact success reply, so the page is not sent what it does not need;
    any other reply unchanged. */
juce::String suppressOkReply (const juce::String& reply);

/** The compact reply of a connection-mode change: "ok" true and "activeConnection". */
juce::String makeActiveConnectionReply (bool usbActive);

/** True only for the tempo bar "cc-control-7". */
bool isTempoControl (const juce::String& identifier);

/** The control's JSON object; "reverseDirection" only for the tempo bar. */
juce::var controlToVar (const settings::ControlDefinition& control);

juce::String makeControlListJson (const std::vector<settings::ControlDefinition>& controls);
juce::String makeControlJson (const settings::ControlDefinition& control);

/** The "midi-feedback-changed" push for one control. */
juce::String makeFeedbackChangedMessage (const settings::ControlDefinition& control, int velocity);

/** The "tomber-state-changed" push. */
juce::String makeStateChangedMessage (const TomberStateChange& change);

/** One arranger browser: its directory, active file and items. */
juce::var makeBrowserJson (const TomberBrowserState& browser);
} // namespace corvanta::web
