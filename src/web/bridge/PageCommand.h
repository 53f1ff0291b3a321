#pragma once

#include "core/FlatJsonObject.h"
#include "midi/RemoteMidiCommand.h"

namespace corvanta::web
{
/** A page's WebSocket message read as a command, without the framework's values: "note", "cc"
    and "relative-cc" become a RemoteMidiCommand, "native-session" registers a hosting app,
    "heartbeat" only carries the page's stamp.
    Each field is converted as the framework's conversions do (FlatJsonObject); an event or
    control identifier that is an object or an array makes the command invalid instead of being
    turned into text.
*/
struct PageCommand
{
    enum class Kind
    {
        notAnObject,       // not JSON, not an object, or nested too deep
        unknownAction,
        invalidIdentifier, // "eventId" or "controlId" is an object or an array
        nativeSession,
        heartbeat,         // the page's heartbeat, or its answer to the program's: a stamp and its number
        midi
    };

    /** How deep a command may nest before it is refused unread. */
    static constexpr int deepestCommand = 64;

    Kind kind = Kind::notAnObject;
    midi::RemoteMidiCommand command; // for midi

    /** When the page made the message, in milliseconds on its own steady clock ("madeAt"); a
        message without a finite number there has no stamp and is never judged late. */
    double madeAt = 0.0;
    bool hasMadeAt = false;

    /** For a heartbeat answer: the "sentAt" of the heartbeat it answers, echoed as
        "heartbeatSentAt" (the program's clock); absent from pages that do not echo it. */
    double heartbeatSentAt = 0.0;
    bool hasHeartbeatSentAt = false;

    /** For a page's heartbeat: its number on this socket ("beat", counting from 1), which the
        program's heartbeats name back; 0 from pages that do not number them. */
    juce::int64 beat = 0;

    static PageCommand decode (const juce::String& text);

    /** A relative control change from an object: the WebSocket's "relative-cc" and the body of
        POST /api/relative-cc. "controllerNumber" wins over "controller" whenever it is present. */
    static PageCommand decodeRelativeControlChange (const core::FlatJsonObject& message);
};
} // namespace corvanta::web
