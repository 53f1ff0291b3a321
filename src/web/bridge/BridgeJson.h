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

/** The member of the control-configuration and feedback-state replies that holds the revision
    of the controls (settings::WebControlSettings::getRevision), always their last member. */
inline constexpr const char* controlMappingsRevisionName = "controlMappingsRevision";

/** "ok", "controls", then the revision the list was read at (or an older one). */
juce::String makeControlListJson (const std::vector<settings::ControlDefinition>& controls, juce::uint64 mappingsRevision);

/** "ok", "control", then the revision: the one the request's own write made, or for a read
    the one the control was read at (or an older one). For a write that holds but could not be
    saved, the members of makeNotSavedJson come before the revision. */
juce::String makeControlJson (const settings::ControlDefinition& control, juce::uint64 mappingsRevision,
                              const juce::String& notSavedSentence = {});

/** The reply to a change that holds but could not be saved: "ok" true, the reply's own members
    (such as "activeConnection"), then "saved" false and "saveError" the sentence that says so and
    why. A saved change's reply has neither of the two. */
juce::String makeNotSavedJson (const juce::String& notSavedSentence, const juce::StringPairArray& replyMembers = {});

/** The "midi-feedback-changed" push for one control. */
juce::String makeFeedbackChangedMessage (const juce::String& controlIdentifier, int velocity);

/** The "control-mappings-changed" push: the controls were written and now have this revision. */
juce::String makeControlMappingsChangedMessage (juce::uint64 revision);

/** The "tomber-state-changed" push. */
juce::String makeStateChangedMessage (const TomberStateChange& change);

/** One arranger browser: its directory, active file and items. */
juce::var makeBrowserJson (const TomberBrowserState& browser);

/** The browsers reply built from one snapshot of the arranger client. */
juce::String makeBrowsersJson (const TomberApiSnapshot& snapshot);
} // namespace corvanta::web
