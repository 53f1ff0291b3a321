/*
 * Keeps the control page's options as keys in the shared ManagedPropertiesFile: switches stored as
 * integers and read through StoredValueReader, and the panel browsers as a comma-joined list
 * checked against TomberFileBrowsers. Each setter writes one key, then asks the store to save if
 * still needed. Getters fall back to defaults when a key is absent or its value is not valid.
 */
#include "WebInterfaceSettings.h"

#include "StoredValueReader.h"
#include "TomberFileBrowsers.h"

#include <algorithm>

namespace corvanta::settings
{
juce::String webLayoutModeToString (WebLayoutMode mode)
{
    // Any value other than fill, even one outside the enum, gives "fit".
    return mode == WebLayoutMode::fill ? "fill" : "fit";
}

bool parseWebLayoutMode (const juce::String& text, WebLayoutMode& mode)
{
    if (text == "fill")
        mode = WebLayoutMode::fill;
    else if (text == "fit")
        mode = WebLayoutMode::fit;
    else
        return false;

    return true;
}

WebInterfaceSettings::WebInterfaceSettings() : properties (ManagedPropertiesFile::getInstance()) {}

bool WebInterfaceSettings::getSlowFaders() const { return StoredValueReader::readBool (*properties, "webSlowFaders", true); }
void WebInterfaceSettings::setSlowFaders (bool enabled) { storeBool ("webSlowFaders", enabled); }

bool WebInterfaceSettings::getMomentum() const { return StoredValueReader::readBool (*properties, "webMomentum", true); }
void WebInterfaceSettings::setMomentum (bool enabled) { storeBool ("webMomentum", enabled); }

bool WebInterfaceSettings::getEditMode() const { return StoredValueReader::readBool (*properties, "webEditMode", false); }
void WebInterfaceSettings::setEditMode (bool enabled) { storeBool ("webEditMode", enabled); }

WebLayoutMode WebInterfaceSettings::getLayoutMode() const
{
    // Stored as a switch with fill as true, so an absent key gives fill and a stored "0" gives
    // fit.
    return StoredValueReader::readBool (*properties, "webLayoutMode", true) ? WebLayoutMode::fill : WebLayoutMode::fit;
}

void WebInterfaceSettings::setLayoutMode (WebLayoutMode mode)
{
    storeBool ("webLayoutMode", mode == WebLayoutMode::fill);
}

juce::StringArray WebInterfaceSettings::getPanelAssignments() const
{
    juce::StringArray browsers;

    // Blank entries are dropped, but the others are compared as written, untrimmed.
    for (const auto& entry : juce::StringArray::fromTokens (properties->getValue ("webTomberPanelAssignments"), ",", ""))
        if (entry.trim().isNotEmpty())
            browsers.add (entry);

    // Example: "styles, presets,lyrics" keeps " presets" with its space, which is no browser, so
    // the whole default list is returned.
    return isValidPanelAssignment (browsers) ? browsers : getDefaultPanelAssignments();
}

void WebInterfaceSettings::setPanelAssignments (const juce::StringArray& browsers)
{
    // An invalid list removes the key rather than being stored, so later reads give the default.
    if (isValidPanelAssignment (browsers))
        properties->setValue ("webTomberPanelAssignments", browsers.joinIntoString (","));
    else
        properties->removeValue ("webTomberPanelAssignments");

    properties->saveIfStillNeeded();
}

bool WebInterfaceSettings::isValidPanelAssignment (const juce::StringArray& browsers)
{
    // Repeats are allowed: the default list names "styles" twice.
    return browsers.size() == 3
        && std::all_of (browsers.begin(), browsers.end(), [] (const juce::String& browser) { return TomberFileBrowsers::contains (browser); });
}

juce::StringArray WebInterfaceSettings::getDefaultPanelAssignments()
{
    return { "styles", "presets", "styles" };
}

void WebInterfaceSettings::reset()
{
    // Held so a reader taking the same lock sees either all five keys or none of them cleared.
    const juce::ScopedLock sl (properties->getLock());

    for (auto* key : { "webSlowFaders", "webMomentum", "webEditMode", "webLayoutMode", "webTomberPanelAssignments" })
        properties->removeValue (key);

    properties->saveIfStillNeeded();
}

void WebInterfaceSettings::storeBool (const juce::String& key, bool value)
{
    // A bool var is stored as the text "1" or "0", which StoredValueReader::readBool reads back as
    // not 0.
    properties->setValue (key, value);
    properties->saveIfStillNeeded();
}
} // namespace corvanta::settings
