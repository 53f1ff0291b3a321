#pragma once

#include "web/server/HttpResponse.h"

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** The bridge's own sentences for a command it refuses. */
namespace BridgeErrors
{
    inline constexpr const char* invalidJson = "Invalid JSON.";
    inline constexpr const char* unknownMidiAction = "Unknown MIDI action.";
    inline constexpr const char* invalidEventIdentifier = "Invalid MIDI event identifier.";
    inline constexpr const char* usbMidiActive = "USB MIDI is active in Corvanta Bridge.";
    inline constexpr const char* settingsStoreFull = "The settings store is full, so this change was not saved.";

    /** What the reply to a change that holds but could not be saved says: that it was not
        saved, the reason (words that finish a sentence, as ManagedPropertiesFile gives them),
        and what becomes of it. */
    juce::String describeNotSavedChange (const juce::String& reason);
}

/** What a handler of the bridge answers: a status, a JSON body and whether a page on a
    WebSocket must be sent it. Every reply becomes HTTP or a WebSocket message here and nowhere
    else; a successful command is the one reply a page's WebSocket is not sent.
*/
class BridgeReply
{
public:
    /** {"ok":true}: a command went out (or was a repeat), or a setting was stored. */
    static BridgeReply success();

    /** {"ok":true,"nativeSession":true}: a hosting app's page registered its session. */
    static BridgeReply nativeSession();

    /** The compact reply of a connection-mode change: "ok" true and "activeConnection". */
    static BridgeReply activeConnection (bool usbActive);

    /** The error body ("ok" false, "error" the message) in the multi-line layout. The texts that
        the bridge sends again and again are written once. */
    static BridgeReply error (int status, const juce::String& message);

    /** The compact {"ok":false,"error":"Invalid JSON."} of a relative control change whose body
        is not a JSON object. */
    static BridgeReply compactInvalidJson();

    /** A JSON document (status 200). */
    static BridgeReply document (const juce::String& json);

    /** The JSON document of a change that holds but could not be saved (makeNotSavedJson, or
        makeControlJson with the sentence): status 202, "Accepted", so that a client that looks
        only at the status can tell it from a saved change too. */
    static BridgeReply notSaved (const juce::String& json);

    /** The same reply, also allowed to pages opened from a file (the null origin). */
    BridgeReply withNullOriginAllowed() const;

    int getStatus() const { return status; }

    HttpResponse toHttpResponse() const;

    /** The message for the page's session; empty when the page need not be sent anything. */
    juce::String toWebSocketMessage() const;

private:
    BridgeReply (int status, const juce::String& body, bool pageMustBeTold);

    int status = 200;
    juce::String body;
    bool pageMustBeTold = true;
    bool allowNullOrigin = false;
};
} // namespace corvanta::web
