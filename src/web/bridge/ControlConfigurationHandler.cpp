#include "ControlConfigurationHandler.h"

#include "BridgeJson.h"
#include "RequestBody.h"

namespace corvanta::web
{
namespace
{
using StoreResult = settings::WebControlSettings::StoreResult;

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

/** Why the store kept nothing; empty when it stored the change. */
juce::String describeRefusal (StoreResult result)
{
    switch (result)
    {
        case StoreResult::unusableIdentifier: return "Invalid control identifier.";
        case StoreResult::tooManyControls:    return "Too many custom controls.";
        case StoreResult::nameTooLong:        return "A control name can have at most " + juce::String (settings::WebControlSettings::maximumNameLength) + " characters.";
        case StoreResult::storeFull:          return BridgeErrors::settingsStoreFull;
        case StoreResult::stored:
        case StoreResult::storedNotSaved:     break;
    }

    return {};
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

    auto result = StoreResult::stored;

    if (operation == "set")
    {
        result = webControlSettings.storeControl (readDefinition (message, identifier, name), &revision);

        if (const auto refusal = describeRefusal (result); refusal.isNotEmpty())
            return BridgeReply::error (400, refusal);
    }
    else if (operation == "reset")
    {
        // An unusable identifier has nothing stored to forget: it reads as it always did.
        result = webControlSettings.removeControl (identifier, &revision);

        if (result == StoreResult::storeFull)
            return BridgeReply::error (400, BridgeErrors::settingsStoreFull);
    }

    const auto control = webControlSettings.loadControl (identifier, name);

    // A later write may have saved it meanwhile; then there is nothing to tell.
    if (const auto reason = result == StoreResult::storedNotSaved ? webControlSettings.getUnsavedReason() : juce::String();
        reason.isNotEmpty())
        return BridgeReply::notSaved (makeControlJson (control, revision, BridgeErrors::describeNotSavedChange (reason)));

    return BridgeReply::document (makeControlJson (control, revision));
}
} // namespace corvanta::web
