/*
 * Turns a page's WebSocket text into a PageCommand. decode parses one flat JSON object no deeper
 * than deepestCommand, tests "action" against five words in turn, and fills only the fields that
 * action uses; text it cannot read gets a kind that says why. The three MIDI actions share
 * startMidiCommand for identifiers, channel and stamp, then read their own number and value, and
 * decodeRelativeControlChange also reads the already parsed body of the REST route.
 */
#include "PageCommand.h"

#include <cmath>

namespace corvanta::web
{
namespace
{
using core::FlatJsonObject;
using midi::RemoteMidiAction;

PageCommand withKind (PageCommand::Kind kind)
{
    PageCommand result;
    result.kind = kind;
    return result;
}

/** Only a number is a stamp: the conversions' 0 for anything else would be a time like any other. */
bool readTime (const FlatJsonObject& message, const char* name, double& time)
{
    const auto* stamp = message.find (name);

    if (stamp == nullptr)
        return false;

    // An integer converts exactly; a real must also be finite, so NaN or infinity counts as no
    // stamp rather than as a time.
    if (stamp->kind == FlatJsonObject::Kind::integer)
        time = (double) stamp->integer;
    else if (stamp->kind == FlatJsonObject::Kind::real && std::isfinite (stamp->real))
        time = stamp->real;
    else
        return false;

    return true;
}

/** A heartbeat's number: a whole number from 1 on; anything else is none. */
juce::int64 readBeat (const FlatJsonObject& message)
{
    const auto* beat = message.find ("beat");
    // A fraction, a value of 0 or below, or a number sent as text all give 0, the same as a page
    // that does not number its heartbeats.
    return beat != nullptr && beat->kind == FlatJsonObject::Kind::integer && beat->integer > 0 ? (juce::int64) beat->integer : 0;
}

void readStamp (const FlatJsonObject& message, PageCommand& result)
{
    result.hasMadeAt = readTime (message, "madeAt", result.madeAt);
}

/** The identifiers and the channel, which every MIDI command reads first. */
PageCommand startMidiCommand (const FlatJsonObject& message, RemoteMidiAction action)
{
    // Checked before anything else is read, so such a command carries no stamp, identifiers or
    // MIDI fields at all.
    if (message.isContainer ("eventId") || message.isContainer ("controlId"))
        return withKind (PageCommand::Kind::invalidIdentifier);

    auto result = withKind (PageCommand::Kind::midi);
    readStamp (message, result);
    result.command.eventId = message.getText ("eventId");
    result.command.controlId = message.getText ("controlId");
    result.command.action = action;
    result.command.channel = message.getInt ("channel");
    return result;
}
} // namespace

PageCommand PageCommand::decode (const juce::String& text)
{
    FlatJsonObject message;

    if (! message.parse (text, deepestCommand))
        return withKind (Kind::notAnObject);

    if (message.hasText ("action", "native-session"))
        return withKind (Kind::nativeSession);

    if (message.hasText ("action", "heartbeat"))
    {
        auto result = withKind (Kind::heartbeat);
        readStamp (message, result);
        result.hasHeartbeatSentAt = readTime (message, "heartbeatSentAt", result.heartbeatSentAt);
        result.beat = readBeat (message);
        return result;
    }

    if (message.hasText ("action", "note"))
    {
        auto result = startMidiCommand (message, RemoteMidiAction::note);
        result.command.number = message.getInt ("noteNumber");
        // A true "pressed" is a note-on at full velocity 127; false or absent is the note's end,
        // value 0.
        result.command.value = message.getBool ("pressed") ? 127 : 0;
        return result;
    }

    if (message.hasText ("action", "cc"))
    {
        auto result = startMidiCommand (message, RemoteMidiAction::cc);
        result.command.number = message.getInt ("controllerNumber");
        result.command.value = message.getInt ("value");
        return result;
    }

    if (message.hasText ("action", "relative-cc"))
        return decodeRelativeControlChange (message);

    return withKind (Kind::unknownAction);
}

PageCommand PageCommand::decodeRelativeControlChange (const FlatJsonObject& message)
{
    auto result = startMidiCommand (message, RemoteMidiAction::relativeCc);
    // "controller" is read only when "controllerNumber" is absent:
    // {"controller":7,"controllerNumber":9} gives 9.
    result.command.number = message.getInt (message.has ("controllerNumber") ? "controllerNumber" : "controller");
    result.command.value = message.getInt ("delta");
    return result;
}
} // namespace corvanta::web
