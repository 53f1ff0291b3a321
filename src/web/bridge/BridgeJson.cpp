/*
 * Builds the bridge's JSON texts: control objects and lists, not-saved replies, the three pushes,
 * the error body and the arranger browsers document. The larger replies are assembled as
 * DynamicObject values and rendered by core::JsonText in its multi-line layout. The error body and
 * the pushes are concatenated from fixed separators that reproduce that layout, CRLF and a
 * two-space indent, so no value tree is built per message.
 */
#include "BridgeJson.h"

#include "core/JsonText.h"

namespace corvanta::web
{
namespace
{
// Wrapping the new object in a var hands it over to the var, so callers create it with new and
// never delete it.
juce::String toText (juce::DynamicObject* object)
{
    return core::JsonText::toMultiLineText (juce::var (object));
}

// Member lines of the multi-line layout, for the texts written without building values.
const char* const firstMember = "{\r\n  ";
const char* const nextMember = ",\r\n  ";
const char* const objectEnd = "\r\n}";

// The pair that marks a change as held but not saved; callers add it before the revision so the
// revision stays last.
void addNotSavedMembers (juce::DynamicObject& object, const juce::String& sentence)
{
    object.setProperty ("saved", false);
    object.setProperty ("saveError", sentence);
}
} // namespace

juce::String makeErrorJson (const juce::String& message)
{
    // Only the message passes through JsonText::quoted; the rest is fixed, giving for example
    // "ok": false and "error": "Invalid JSON." on their own CRLF lines inside the braces.
    return juce::String (firstMember) + "\"ok\": false" + nextMember + "\"error\": " + core::JsonText::quoted (message) + objectEnd;
}

bool isTempoControl (const juce::String& identifier)
{
    // Exact match, so only this identifier gets the tempo-only member.
    return identifier == "cc-control-7";
}

juce::var controlToVar (const settings::ControlDefinition& control)
{
    // The member names are the page's: the identifier goes out as "id" and the type as text under
    // "messageType".
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", control.identifier);
    object->setProperty ("name", control.name);
    object->setProperty ("messageType", settings::controlTypeToString (control.type));
    object->setProperty ("messageNumber", control.number);
    object->setProperty ("midiChannel", control.channel);
    object->setProperty ("primaryColourVelocity", control.primaryColourVelocity);
    object->setProperty ("decreaseColourVelocity", control.decreaseColourVelocity);
    object->setProperty ("increaseColourVelocity", control.increaseColourVelocity);
    object->setProperty ("feedbackIntensity", control.feedbackIntensity);
    object->setProperty ("speed", control.speed);
    object->setProperty ("pressNoteNumber", control.pressNoteNumber);

    // For other controls the member is left out entirely, not written as false.
    if (isTempoControl (control.identifier))
        object->setProperty ("reverseDirection", control.reverseDirection);

    return juce::var (object);
}

juce::String makeControlListJson (const std::vector<settings::ControlDefinition>& controls, juce::uint64 mappingsRevision)
{
    juce::Array<juce::var> list;
    // Storage for every control is reserved once before the loop adds them.
    list.ensureStorageAllocated ((int) controls.size());

    for (const auto& control : controls)
        list.add (controlToVar (control));

    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("controls", list);
    // var holds signed integers, so the unsigned revision is passed as int64.
    object->setProperty (controlMappingsRevisionName, (juce::int64) mappingsRevision);
    return toText (object);
}

juce::String makeControlJson (const settings::ControlDefinition& control, juce::uint64 mappingsRevision,
                              const juce::String& notSavedSentence)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("control", controlToVar (control));

    // An empty sentence means the change was saved, and then neither "saved" nor "saveError"
    // appears.
    if (notSavedSentence.isNotEmpty())
        addNotSavedMembers (*object, notSavedSentence);

    // Set after any not-saved members, keeping the revision the last member.
    object->setProperty (controlMappingsRevisionName, (juce::int64) mappingsRevision);
    return toText (object);
}

juce::String makeNotSavedJson (const juce::String& notSavedSentence, const juce::StringPairArray& replyMembers)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);

    // Each pair becomes a string member after "ok", in the array's own order, and the not-saved
    // pair follows them.
    for (int i = 0; i < replyMembers.size(); ++i)
        object->setProperty (replyMembers.getAllKeys()[i], replyMembers.getAllValues()[i]);

    addNotSavedMembers (*object, notSavedSentence);
    return toText (object);
}

juce::String makeFeedbackChangedMessage (const juce::String& controlIdentifier, int velocity)
{
    // Example: "cc-control-7" with velocity 64 gives type "midi-feedback-changed", id
    // "cc-control-7" and velocity 64, each on its own CRLF line.
    return juce::String (firstMember) + "\"type\": \"midi-feedback-changed\""
         + nextMember + "\"id\": " + core::JsonText::quoted (controlIdentifier)
         + nextMember + "\"velocity\": " + juce::String (velocity) + objectEnd;
}

juce::String makeControlMappingsChangedMessage (juce::uint64 revision)
{
    // The revision is printed from the unsigned value itself rather than through an int64 var.
    return juce::String (firstMember) + "\"type\": \"control-mappings-changed\""
         + nextMember + "\"revision\": " + juce::String (revision) + objectEnd;
}

juce::String makeStateChangedMessage (const TomberStateChange& change)
{
    juce::String text (firstMember);
    text << "\"type\": \"tomber-state-changed\"";

    // Members appear only when set; a change with neither flag gives just the type line.
    if (change.browserDataChanged)
        text << nextMember << "\"browserDataChanged\": true";

    // tempoBpm is written only when the tempo changed, although every change carries the stored
    // tempo.
    if (change.tempoChanged)
        text << nextMember << "\"tempoBpm\": " << change.tempoBpm;

    return text + objectEnd;
}

juce::var makeBrowserJson (const TomberBrowserState& browser)
{
    // Each item becomes an object with "path" and "directory", the latter from isDirectory.
    juce::Array<juce::var> items;
    items.ensureStorageAllocated ((int) browser.items.size());

    for (const auto& item : browser.items)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("path", item.path);
        entry->setProperty ("directory", item.isDirectory);
        items.add (juce::var (entry));
    }

    auto* object = new juce::DynamicObject();
    object->setProperty ("currentDirectory", browser.currentDirectory);
    object->setProperty ("activePath", browser.activePath);
    object->setProperty ("items", items);
    return juce::var (object);
}

juce::String makeBrowsersJson (const TomberApiSnapshot& snapshot)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("connected", snapshot.connected);
    object->setProperty ("tomberUnavailable", snapshot.unavailable);
    object->setProperty ("tempoBpm", snapshot.tempoBpm);
    object->setProperty ("stylesFeedbackRevision", (juce::int64) snapshot.stylesFeedbackRevision);
    object->setProperty ("styleMemoryNames", snapshot.styleMemoryNames);
    object->setProperty ("padNames", snapshot.padNames);
    object->setProperty ("bankMemoryNames", snapshot.bankMemoryNames);

    // The snapshot's array follows browserNames, so index i pairs each name with its own state as
    // the member key.
    for (size_t i = 0; i < TomberApiSnapshot::browserNames.size(); ++i)
        object->setProperty (TomberApiSnapshot::browserNames[i], makeBrowserJson (snapshot.browsers[i]));

    return toText (object);
}
} // namespace corvanta::web
