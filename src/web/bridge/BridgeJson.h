#pragma once

#include "web/arranger/TomberApiClient.h"
#include "settings/ControlDefinition.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace corvanta::web
{
/** The JSON texts that the bridge writes, all in the framework's multi-line layout. The fixed
    compact replies are BridgeReply's. The pushes and the error body, which go out per message,
    are written straight as text; the larger documents are built as values first.
*/

/** An object with "ok" false and "error" the message. */
juce::String makeErrorJson (const juce::String& message);

/** True only for the tempo bar "cc-control-7". */
bool isTempoControl (const juce::String& identifier);

/** The control's JSON object; "reverseDirection" only for the tempo bar. */
juce::var controlToVar (const settings::ControlDefinition& control);

juce::String makeControlListJson (const std::vector<settings::ControlDefinition>& controls);
juce::String makeControlJson (const settings::ControlDefinition& control);

/** The "midi-feedback-changed" push for one control. */
juce::String makeFeedbackChangedMessage (const juce::String& controlIdentifier, int velocity);

/** The "tomber-state-changed" push. */
juce::String makeStateChangedMessage (const TomberStateChange& change);

/** One arranger browser: its directory, active file and items. */
juce::var makeBrowserJson (const TomberBrowserState& browser);

/** The browsers reply built from one snapshot of the arranger client. */
juce::String makeBrowsersJson (const TomberApiSnapshot& snapshot);
} // namespace corvanta::web
