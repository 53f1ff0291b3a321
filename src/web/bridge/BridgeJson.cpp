#include "BridgeJson.h"

#include "core/JsonText.h"

namespace corvanta::web
{
namespace
{
juce::String toText (juce::DynamicObject* object)
{
    return core::JsonText::toMultiLineText (juce::var (object));
}
} // namespace

juce::String makeErrorJson (const juce::String& message)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", false);
    object->setProperty ("error", message);
    return toText (object);
}

juce::String suppressOkReply (const juce::String& reply)
{
    return reply.contains ("\"ok\":true") ? juce::String() : reply;
}

juce::String makeActiveConnectionReply (bool usbActive)
{
    return juce::String ("{\"ok\":true,\"activeConnection\":\"") + (usbActive ? "usb" : "wifi") + "\"}";
}

bool isTempoControl (const juce::String& identifier)
{
    return identifier == "cc-control-7";
}

juce::var controlToVar (const settings::ControlDefinition& control)
{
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

    if (isTempoControl (control.identifier))
        object->setProperty ("reverseDirection", control.reverseDirection);

    return juce::var (object);
}

juce::String makeControlListJson (const std::vector<settings::ControlDefinition>& controls)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) controls.size());

    for (const auto& control : controls)
        list.add (controlToVar (control));

    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("controls", list);
    return toText (object);
}

juce::String makeControlJson (const settings::ControlDefinition& control)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("control", controlToVar (control));
    return toText (object);
}

juce::String makeFeedbackChangedMessage (const settings::ControlDefinition& control, int velocity)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "midi-feedback-changed");
    object->setProperty ("id", control.identifier);
    object->setProperty ("velocity", velocity);
    return toText (object);
}

juce::String makeStateChangedMessage (const TomberStateChange& change)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", "tomber-state-changed");

    if (change.browserDataChanged)
        object->setProperty ("browserDataChanged", true);

    if (change.tempoChanged)
        object->setProperty ("tempoBpm", change.tempoBpm);

    return toText (object);
}

juce::var makeBrowserJson (const TomberBrowserState& browser)
{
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
} // namespace corvanta::web
