/*
 * Builds BridgeReply values, each a status, a JSON body and a flag for whether the page must be
 * told over its WebSocket. Fixed replies keep their compact text in function statics, and the
 * error bodies of a set of recurring messages are rendered once and reused; every other body is
 * rendered per call. A reply becomes either an HTTP response with the JSON content type or a
 * WebSocket message that is empty when the page need not be told.
 */
#include "BridgeReply.h"

#include "BridgeJson.h"
#include "midi/MidiDeviceManager.h"
#include "midi/RemoteMidiCommand.h"

#include <array>

namespace corvanta::web
{
namespace
{
const char* const jsonContentType = "application/json";

/** The error bodies that commands produce at their own pace, written once when first needed. */
const juce::String* findWrittenErrorBody (const juce::String& message)
{
    // Matched by text, not by pointer, so any message equal in content to one of these gets the
    // stored body.
    static const std::array<const char*, 8> messages {
        BridgeErrors::invalidJson,
        BridgeErrors::unknownMidiAction,
        BridgeErrors::invalidEventIdentifier,
        BridgeErrors::usbMidiActive,
        midi::MidiDeviceManager::noOutputText,
        midi::RemoteMidiCommandErrors::identifierTooLong,
        midi::RemoteMidiCommandErrors::invalidChannelOrNumber,
        midi::RemoteMidiCommandErrors::invalidValue
    };

    // A function-local static is initialised once on the first call, thread-safe by the language's
    // rules; later calls only compare.
    static const auto bodies = []
    {
        std::array<juce::String, messages.size()> written;

        for (size_t i = 0; i < messages.size(); ++i)
            written[i] = makeErrorJson (messages[i]);

        return written;
    }();

    for (size_t i = 0; i < messages.size(); ++i)
        if (message == messages[i])
            return &bodies[i];

    // nullptr makes error() render the body for this one call.
    return nullptr;
}
} // namespace

juce::String BridgeErrors::describeNotSavedChange (const juce::String& reason)
{
    // The reason sits mid-sentence: a reason "disk full" gives "...save this change: disk full. It
    // holds until Corvanta quits...".
    return "Corvanta could not save this change: " + reason + ". It holds until Corvanta quits; Corvanta keeps trying to save it.";
}

BridgeReply::BridgeReply (int statusCode, const juce::String& text, bool mustBeTold)
    : status (statusCode), body (text), pageMustBeTold (mustBeTold)
{
}

BridgeReply BridgeReply::success()
{
    static const juce::String text ("{\"ok\":true}");
    // success is the only reply with the flag false, so its WebSocket message is empty.
    return { 200, text, false };
}

BridgeReply BridgeReply::nativeSession()
{
    static const juce::String text ("{\"ok\":true,\"nativeSession\":true}");
    return { 200, text, true };
}

BridgeReply BridgeReply::activeConnection (bool usbActive)
{
    static const juce::String usb ("{\"ok\":true,\"activeConnection\":\"usb\"}");
    static const juce::String wifi ("{\"ok\":true,\"activeConnection\":\"wifi\"}");
    return { 200, usbActive ? usb : wifi, true };
}

BridgeReply BridgeReply::error (int statusCode, const juce::String& message)
{
    if (const auto* written = findWrittenErrorBody (message))
        return { statusCode, *written, true };

    return { statusCode, makeErrorJson (message), true };
}

BridgeReply BridgeReply::compactInvalidJson()
{
    static const juce::String text ("{\"ok\":false,\"error\":\"Invalid JSON.\"}");
    return { 400, text, true };
}

BridgeReply BridgeReply::document (const juce::String& json)
{
    return { 200, json, true };
}

BridgeReply BridgeReply::notSaved (const juce::String& json)
{
    // 202 marks a change that holds but could not be saved.
    return { 202, json, true };
}

BridgeReply BridgeReply::withNullOriginAllowed() const
{
    // Works on a copy, so the reply it is called on keeps its own origin setting.
    auto reply = *this;
    reply.allowNullOrigin = true;
    return reply;
}

HttpResponse BridgeReply::toHttpResponse() const
{
    HttpResponse response (status, jsonContentType, body);
    response.allowNullOrigin = allowNullOrigin;
    return response;
}

juce::String BridgeReply::toWebSocketMessage() const
{
    // An empty string stands for nothing to push for this reply.
    return pageMustBeTold ? body : juce::String();
}
} // namespace corvanta::web
