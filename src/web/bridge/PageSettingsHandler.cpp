/*
 * Answers the page's reads and writes of its settings and of the connection mode. A read builds a
 * JSON document from the appearance and interface settings, the feedback snapshot and the
 * control-mapping revision. A settings write checks the body first, makes its change through
 * storedAsOneChange and replies through replyToChange, which turns the store's outcome into
 * success, a not-saved notice or a 400. The connection mode instead goes through the owner's
 * functions, and what is reported as in force depends on whether a USB link is present at that
 * moment.
 */
#include "PageSettingsHandler.h"

#include "BridgeJson.h"
#include "RequestBody.h"
#include "core/JsonText.h"
#include "settings/ManagedPropertiesFile.h"
#include "settings/TomberFileBrowsers.h"
#include "settings/WebControlSettings.h"

namespace corvanta::web
{
namespace
{
// Exact, case-sensitive comparison with each word in turn; an empty list matches nothing.
bool isOneOf (const juce::String& text, std::initializer_list<const char*> words)
{
    for (auto* word : words)
        if (text == word)
            return true;

    return false;
}

juce::String jsonText (juce::DynamicObject* object)
{
    return core::JsonText::toMultiLineText (juce::var (object));
}

using SaveResult = settings::ManagedPropertiesFile::SaveResult;

/** Makes the write one change of the settings store and says what became of it: refused, the
    store holds what it held before. */
SaveResult storedAsOneChange (const std::function<void()>& write)
{
    // Every write made while this object lives counts as one change of the store; end reports what
    // became of it.
    settings::ManagedPropertiesFile::ChangesTogether together (*settings::ManagedPropertiesFile::getInstance());
    write();
    return together.end();
}

/** {"ok":true} for a change that is saved; for one that holds unsaved, the reply that says so;
    for one the store refused, the error. */
BridgeReply replyToChange (SaveResult result)
{
    // A refused change gets a 400 with the store-full error, and the settings keep their earlier
    // values.
    if (result == SaveResult::refused)
        return BridgeReply::error (400, BridgeErrors::settingsStoreFull);

    // A later write may have saved it meanwhile; then there is nothing to tell.
    if (const auto reason = result == SaveResult::notSaved ? settings::ManagedPropertiesFile::getInstance()->getUnsavedReason() : juce::String();
        reason.isNotEmpty())
        return BridgeReply::notSaved (makeNotSavedJson (BridgeErrors::describeNotSavedChange (reason)));

    return BridgeReply::success();
}
} // namespace

PageSettingsHandler::PageSettingsHandler (settings::FeedbackAppearanceSettings& appearance,
                                          settings::WebInterfaceSettings& page,
                                          FeedbackStore& store,
                                          HostingAppSessions& sessions,
                                          Owner ownerFunctions)
    : feedbackAppearanceSettings (appearance),
      webInterfaceSettings (page),
      feedbackStore (store),
      hostingApps (sessions),
      owner (ownerFunctions)
{
}

BridgeReply PageSettingsHandler::handleFeedbackState (const HttpRequest&)
{
    juce::Array<juce::var> values;

    // Each entry becomes {"id":…,"velocity":…} in "values", in the snapshot's order.
    for (const auto& entry : feedbackStore.snapshot())
    {
        // The var takes a reference to the new object, so the array keeps it alive until the
        // document is written.
        auto* value = new juce::DynamicObject();
        value->setProperty ("id", entry.id);
        value->setProperty ("velocity", entry.velocity);
        values.add (juce::var (value));
    }

    auto& appearance = feedbackAppearanceSettings;
    auto& page = webInterfaceSettings;

    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    object->setProperty ("globalColorIntensity", appearance.getOverallFeedbackIntensity());
    object->setProperty ("hapticIntensity", appearance.getHapticIntensity());
    object->setProperty ("hapticFeedbackEnabled", appearance.getHapticFeedbackEnabled());
    object->setProperty ("visualFeedbackIntensity", appearance.getVisualFeedbackIntensity());
    object->setProperty ("visualFeedbackEnabled", appearance.getVisualFeedbackEnabled());
    object->setProperty ("visualFeedbackLengthMs", appearance.getVisualFeedbackLengthMs());
    object->setProperty ("visualFeedbackButtons", appearance.getVisualFeedbackButtons());
    object->setProperty ("visualFeedbackKnobs", appearance.getVisualFeedbackKnobs());
    object->setProperty ("visualFeedbackFaders", appearance.getVisualFeedbackFaders());
    object->setProperty ("visualFeedbackBar", appearance.getVisualFeedbackBar());
    object->setProperty ("backgroundMode", settings::backgroundModeToString (appearance.getBackgroundMode()));
    object->setProperty ("slowFaders", page.getSlowFaders());
    object->setProperty ("momentumEnabled", page.getMomentum());
    object->setProperty ("editModeEnabled", page.getEditMode());
    object->setProperty ("layoutMode", settings::webLayoutModeToString (page.getLayoutMode()));
    object->setProperty ("tomberPanelAssignments", page.getPanelAssignments());
    object->setProperty ("values", values);

    // A page that missed a push, reconnecting say, learns here that its controls are out of date.
    object->setProperty (controlMappingsRevisionName, (juce::int64) settings::WebControlSettings::getRevision());
    return BridgeReply::document (jsonText (object));
}

bool PageSettingsHandler::isUsbLinkPresent() const
{
    // Either source is enough: a link a hosting app reported, or a device the owner sees
    // connected.
    return hostingApps.isUsbLinkActive() || owner.isUsbMidiDeviceConnected();
}

bool PageSettingsHandler::isUsbInForce() const
{
    // A stored mode of "usb" with no link present counts as wifi in every reply built from this.
    return owner.getActiveConnectionMode() == "usb" && isUsbLinkPresent();
}

BridgeReply PageSettingsHandler::handleConnectionState (const HttpRequest&)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ok", true);
    // Tells what is in force, not what is stored: a USB mode with no link shows as "wifi".
    object->setProperty ("activeConnection", isUsbInForce() ? "usb" : "wifi");
    return BridgeReply::document (jsonText (object));
}

BridgeReply PageSettingsHandler::handleConnectionMode (const HttpRequest& request)
{
    const auto mode = RequestBody (request.body).getText ("mode");

    // Anything but exactly "usb" or "wifi", case included, is a 400 and changes nothing.
    if (! isOneOf (mode, { "usb", "wifi" }))
        return BridgeReply::error (400, "Mode must be usb or wifi.");

    const auto wantsUsb = mode == "usb";

    // Wifi can always be chosen; USB only while a link exists, otherwise a 409 and nothing
    // changes.
    if (wantsUsb && ! isUsbLinkPresent())
        return BridgeReply::error (409, "Connect a USB MIDI device before selecting USB MIDI.");

    // With no owner function set nothing is stored, yet the reply still reports the mode asked
    // for.
    if (owner.setConnectionMode != nullptr)
        owner.setConnectionMode (wantsUsb ? settings::ControlConnectionMode::usb : settings::ControlConnectionMode::wifi);

    // The owner stores the mode before it returns (and not inside a hold of the store's lock,
    // since it switches MIDI routing too), so the store tells whether its file holds the mode.
    if (const auto reason = settings::ManagedPropertiesFile::getInstance()->getUnsavedReason(); reason.isNotEmpty())
    {
        juce::StringPairArray members;
        // The not-saved reply still names the mode asked for, so the page can show it while the
        // store holds it unsaved.
        members.set ("activeConnection", wantsUsb ? "usb" : "wifi");
        return BridgeReply::notSaved (makeNotSavedJson (BridgeErrors::describeNotSavedChange (reason), members));
    }

    return BridgeReply::activeConnection (wantsUsb);
}

BridgeReply PageSettingsHandler::handleNativeUsbMidiState (const HttpRequest& request)
{
    const RequestBody message (request.body);

    // A body that is not an object, or that lacks "connected", is a 400 and leaves the reported
    // link as it was.
    if (! message.isObject() || ! message.has ("connected"))
        return BridgeReply::error (400, "USB MIDI state is required.");

    // The report is recorded before the reply, so isUsbInForce below already counts it.
    hostingApps.reportUsbLink (message.getBool ("connected"));

    // The owner may already have changed the mode in force; the answer says what holds now.
    return BridgeReply::activeConnection (isUsbInForce());
}

BridgeReply PageSettingsHandler::handleBackground (const HttpRequest& request)
{
    settings::BackgroundMode mode;

    // An absent or unknown mode is a 400, and the store is not touched.
    if (! settings::parseBackgroundMode (RequestBody (request.body).getText ("mode"), mode))
        return BridgeReply::error (400, "Background mode is required.");

    return replyToChange (storedAsOneChange ([&] { feedbackAppearanceSettings.setBackgroundMode (mode); }));
}

BridgeReply PageSettingsHandler::handleInterfaceSettings (const HttpRequest& request)
{
    const RequestBody message (request.body);

    if (! message.isObject())
        return BridgeReply::error (400, "Invalid interface settings.");

    const auto setting = message.getText ("setting");

    // The five on/off settings share one path: the same check of "enabled", one stored change, one
    // reply.
    if (isOneOf (setting, { "slowFaders", "momentum", "editMode", "hapticFeedback", "visualFeedback" }))
    {
        const auto enabledValue = message.get ("enabled");

        // Only a JSON true or false is accepted; 1 or "true" is refused, not converted.
        if (! enabledValue.isBool())
            return BridgeReply::error (400, "Enabled must be a boolean.");

        const auto enabled = (bool) enabledValue;
        const auto saved = storedAsOneChange ([&]
        {
            // setting is one of the five here, so the final else is always visualFeedback.
            if (setting == "slowFaders")
                webInterfaceSettings.setSlowFaders (enabled);
            else if (setting == "momentum")
                webInterfaceSettings.setMomentum (enabled);
            else if (setting == "editMode")
                webInterfaceSettings.setEditMode (enabled);
            else if (setting == "hapticFeedback")
                feedbackAppearanceSettings.setHapticFeedbackEnabled (enabled);
            else
                feedbackAppearanceSettings.setVisualFeedbackEnabled (enabled);
        });

        // The owner hears of a haptic or visual change whenever the store did not refuse it, saved
        // or held unsaved; the other three settings never call it.
        if (saved != SaveResult::refused && isOneOf (setting, { "hapticFeedback", "visualFeedback" }) && owner.onAppearanceChanged != nullptr)
            owner.onAppearanceChanged();

        return replyToChange (saved);
    }

    if (setting == "layout")
    {
        settings::WebLayoutMode layout;

        if (! settings::parseWebLayoutMode (message.getText ("mode"), layout))
            return BridgeReply::error (400, "Layout mode must be fit or fill.");

        return replyToChange (storedAsOneChange ([&] { webInterfaceSettings.setLayoutMode (layout); }));
    }

    if (setting == "tomberPanels")
    {
        const auto* assignments = message.get ("assignments").getArray();

        // Exactly three entries are needed: a non-array, or an array of two or four, is a 400.
        if (assignments == nullptr || assignments->size() != 3)
            return BridgeReply::error (400, "Exactly three Tomber panel assignments are required.");

        juce::StringArray browsers;

        // Every entry is checked before anything is written, so one unknown browser leaves all
        // three assignments as they were.
        for (const auto& element : *assignments)
        {
            // Each element is read as text, so a number is checked in its written form.
            const auto browser = element.toString();

            if (! settings::TomberFileBrowsers::contains (browser))
                return BridgeReply::error (400, "Invalid Tomber browser assignment.");

            browsers.add (browser);
        }

        return replyToChange (storedAsOneChange ([&] { webInterfaceSettings.setPanelAssignments (browsers); }));
    }

    // Any other setting name, an absent or empty one included, is a 400.
    return BridgeReply::error (400, "Unknown interface setting.");
}
} // namespace corvanta::web
