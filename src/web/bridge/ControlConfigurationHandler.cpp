#include "ControlConfigurationHandler.h"

#include "BridgeJson.h"
#include "RequestBody.h"

namespace corvanta::web
{
namespace
{
/** A definition from a "set" request, before the store normalises it. */
settings::ControlDefinition readDefinition (const RequestBody& message, const juce::String& identifier, const juce::String& name)
{
    settings::ControlDefinition definition ({}, {});
    definition.identifier = identifier;
    definition.name = name;
    definition.type = settings::parseControlType (message.getText ("messageType"));
    definition.number = message.getInt ("messageNumber");
    definition.channel = message.getInt ("midiChannel");
    definition.primaryColourVelocity = message.getInt ("primaryColourVelocity");
    definition.decreaseColourVelocity = message.getInt ("decreaseColourVelocity");
    definition.increaseColourVelocity = message.getInt ("increaseColourVelocity");
    definition.feedbackIntensity = message.getInt ("feedbackIntensity");

    if (message.has ("speed"))
        definition.speed = message.getInt ("speed");

    if (message.has ("pressNoteNumber"))
        definition.pressNoteNumber = message.getInt ("pressNoteNumber");

    // Only the tempo bar can run the other way, and it does unless told otherwise.
    definition.reverseDirection = isTempoControl (identifier)
                               && (! message.has ("reverseDirection") || message.getBool ("reverseDirection"));
    return definition;
}
} // namespace

ControlConfigurationHandler::ControlConfigurationHandler (settings::WebControlSettings& settings)
    : webControlSettings (settings)
{
}

BridgeReply ControlConfigurationHandler::handle (const HttpRequest& request)
{
    const RequestBody message (request.body);

    if (! message.isObject())
        return BridgeReply::error (400, BridgeErrors::invalidJson);

    const auto operation = message.getText ("operation");

    // Read before the controls: a write in between leaves the reply with an older revision than
    // what it shows, so a page reads the controls once more rather than missing a change.
    auto revision = webControlSettings.getRevision();

    if (operation == "list")
        return BridgeReply::document (makeControlListJson (webControlSettings.getControls(), revision));

    if (operation != "get" && operation != "set" && operation != "reset")
        return BridgeReply::error (400, "Unknown configuration operation.");

    const auto identifier = message.getText ("id").trim();
    const auto name = message.getText ("name");

    if (identifier.isEmpty())
        return BridgeReply::error (400, "Control identifier is required.");

    if (operation == "set")
    {
        switch (webControlSettings.storeControl (readDefinition (message, identifier, name), &revision))
        {
            case settings::WebControlSettings::StoreResult::unusableIdentifier:
                return BridgeReply::error (400, "Invalid control identifier.");

            case settings::WebControlSettings::StoreResult::tooManyControls:
                return BridgeReply::error (400, "Too many custom controls.");

            case settings::WebControlSettings::StoreResult::stored:
                break;
        }
    }
    else if (operation == "reset")
    {
        webControlSettings.removeControl (identifier, &revision);
    }

    return BridgeReply::document (makeControlJson (webControlSettings.loadControl (identifier, name), revision));
}
} // namespace corvanta::web
