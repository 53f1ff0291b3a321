/*
 * Keeps the user's changes to web controls in the shared ManagedPropertiesFile: each changed
 * control is a JSON text under "webControl." plus its identifier, and a comma-joined list under
 * identifierListKey names them. Writers go through writeTogether, which runs the changes inside a
 * ChangesTogether, lets the store accept or refuse them, advances a process-wide revision under
 * that scope and only then sends a change message. Readers lay the stored JSON over
 * FactoryDefaults, so a missing or unparsable entry reads as the factory definition.
 */
#include "WebControlSettings.h"

#include "FactoryDefaults.h"
#include "core/JsonText.h"
#include "core/SaturatingNumbers.h"
#include "core/Utf8Text.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

namespace corvanta::settings
{
namespace
{
const juce::String identifierListKey ("webControlIdentifiers");
constexpr int storedJsonMaximumDepth = 64;

bool isControlCharacter (juce::juce_wchar c)
{
    // Covers C0 controls below U+0020, DEL, and the C1 range U+0080 to U+009F.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

juce::StringArray withoutBlankEntries (const juce::String& joined)
{
    // With no quote characters every comma splits, and entries stay untrimmed, so " a" and "a"
    // remain distinct; only wholly blank entries go. Example: "a,,b, " gives "a" and "b".
    auto entries = juce::StringArray::fromTokens (joined, ",", "");
    juce::StringArray result;

    for (const auto& entry : entries)
        if (entry.trim().isNotEmpty())
            result.add (entry);

    return result;
}

int countCustomEntries (const juce::StringArray& identifiers)
{
    // A set, so an identifier listed twice counts once; factory identifiers never count toward
    // maximumCustomControls.
    std::set<juce::String> custom;

    for (const auto& identifier : identifiers)
        if (! FactoryDefaults::isFactoryControl (identifier))
            custom.insert (identifier);

    return (int) custom.size();
}

juce::String toStoredJson (const ControlDefinition& definition)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("name", definition.name);
    object->setProperty ("messageType", controlTypeToString (definition.type));
    object->setProperty ("messageNumber", definition.number);
    object->setProperty ("midiChannel", definition.channel);
    object->setProperty ("primaryColourVelocity", definition.primaryColourVelocity);
    object->setProperty ("decreaseColourVelocity", definition.decreaseColourVelocity);
    object->setProperty ("increaseColourVelocity", definition.increaseColourVelocity);
    object->setProperty ("feedbackIntensity", definition.feedbackIntensity);
    object->setProperty ("speed", definition.speed);
    object->setProperty ("pressNoteNumber", definition.pressNoteNumber);

    // Written only for controls that support it, matching loadControl, which ignores the key for
    // the others.
    if (supportsReverseDirection (definition.identifier))
        object->setProperty ("reverseDirection", definition.reverseDirection);

    // release hands the DynamicObject to the var, which reference-counts it from then on.
    return core::JsonText::toMultiLineText (juce::var (object.release()));
}

void replaceWhenPresent (const juce::DynamicObject& object, const juce::Identifier& name, int& field)
{
    // An absent key leaves the factory value, unlike messageNumber and midiChannel, which fall to
    // 0.
    if (object.hasProperty (name))
        field = core::SaturatingNumbers::toInt (object.getProperty (name));
}

std::atomic<juce::uint64>& controlsRevision()
{
    // A function-local static, so it is initialised once, even when threads reach it together.
    static std::atomic<juce::uint64> revision { (juce::uint64) juce::Time::currentTimeMillis() };
    return revision;
}
} // namespace

WebControlSettings::WebControlSettings() : properties (ManagedPropertiesFile::getInstance()) {}

juce::String WebControlSettings::keyForControl (const juce::String& identifier)
{
    return "webControl." + identifier;
}

bool WebControlSettings::isUsableIdentifier (const juce::String& identifier)
{
    const auto trimmed = identifier.trim();

    if (trimmed.isEmpty() || trimmed.length() > maximumIdentifierLength || trimmed.startsWithChar ('<'))
        return false;

    // Walks whole characters, not UTF-16 units, so a character outside the BMP is checked once.
    for (auto c = trimmed.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();

        if (character == ',' || isControlCharacter (character))
            return false;
    }

    // The store's file would hold it as another identifier, with U+FFFD in its place.
    return core::withCharactersXmlRefusesReplaced (trimmed) == trimmed;
}

int WebControlSettings::countCustomIdentifiers (const std::vector<ControlDefinition>& controls)
{
    juce::StringArray identifiers;

    // Trimmed and filtered the same way replaceControls treats them, so "a" and " a " count as
    // one.
    for (const auto& control : controls)
        if (isUsableIdentifier (control.identifier))
            identifiers.add (control.identifier.trim());

    return countCustomEntries (identifiers);
}

juce::StringArray WebControlSettings::readIdentifierList() const
{
    return withoutBlankEntries (properties->getValue (identifierListKey));
}

void WebControlSettings::writeControl (const ControlDefinition& normalisedDefinition, juce::StringArray& identifiers)
{
    properties->setValue (keyForControl (normalisedDefinition.identifier), toStoredJson (normalisedDefinition));
    // addIfNotAlreadyThere adds no new duplicate; the callers write the list back themselves.
    identifiers.addIfNotAlreadyThere (normalisedDefinition.identifier);
}

WebControlSettings::StoreResult WebControlSettings::storeControl (const ControlDefinition& definition, juce::uint64* revisionMade)
{
    const auto normalisedDefinition = definition.normalised();

    if (! isUsableIdentifier (normalisedDefinition.identifier))
        return StoreResult::unusableIdentifier;

    if (normalisedDefinition.name.length() > maximumNameLength)
        return StoreResult::nameTooLong;

    return writeTogether ([&]
    {
        // Read inside the store's write scope, so a concurrent writer cannot add an identifier
        // between this read and the write back.
        auto identifiers = readIdentifierList();

        // The limit applies only when adding a new custom identifier. Example: with 256 custom
        // identifiers listed, a new 257th gives tooManyControls, while rewriting one of the 256 or
        // any factory control is stored.
        if (! identifiers.contains (normalisedDefinition.identifier)
            && ! FactoryDefaults::isFactoryControl (normalisedDefinition.identifier)
            && countCustomEntries (identifiers) >= maximumCustomControls)
            return StoreResult::tooManyControls;

        writeControl (normalisedDefinition, identifiers);
        properties->setValue (identifierListKey, identifiers.joinIntoString (","));
        return StoreResult::stored;
    }, revisionMade);
}

ControlDefinition WebControlSettings::loadControl (const juce::String& identifier, const juce::String& fallbackName) const
{
    // Starts from the factory definition, so a missing or unparsable stored text yields that
    // definition, normalised.
    auto result = FactoryDefaults::getControl (identifier, fallbackName);

    juce::var parsed;

    if (! core::JsonText::parse (properties->getValue (keyForControl (identifier)), storedJsonMaximumDepth, parsed))
        return result.normalised();

    if (auto* object = parsed.getDynamicObject())
    {
        // Once a stored object exists, a missing "name" key gives empty text rather than the
        // factory name.
        result.name = object->getProperty ("name").toString();
        result.type = parseControlType (object->getProperty ("messageType").toString());

        // "noteNumber" is read only when "messageNumber" is absent; with neither, the number is 0,
        // not the factory's.
        if (object->hasProperty ("messageNumber"))
            result.number = core::SaturatingNumbers::toInt (object->getProperty ("messageNumber"));
        else if (object->hasProperty ("noteNumber"))
            result.number = core::SaturatingNumbers::toInt (object->getProperty ("noteNumber"));
        else
            result.number = 0;

        result.channel = object->hasProperty ("midiChannel") ? core::SaturatingNumbers::toInt (object->getProperty ("midiChannel")) : 0;

        replaceWhenPresent (*object, "primaryColourVelocity", result.primaryColourVelocity);
        replaceWhenPresent (*object, "decreaseColourVelocity", result.decreaseColourVelocity);
        replaceWhenPresent (*object, "increaseColourVelocity", result.increaseColourVelocity);
        replaceWhenPresent (*object, "feedbackIntensity", result.feedbackIntensity);
        replaceWhenPresent (*object, "speed", result.speed);
        replaceWhenPresent (*object, "pressNoteNumber", result.pressNoteNumber);

        // A stored object without "reverseDirection" keeps the factory value.
        if (supportsReverseDirection (result.identifier) && object->hasProperty ("reverseDirection"))
            result.reverseDirection = (bool) object->getProperty ("reverseDirection");
    }

    return result.normalised();
}

WebControlSettings::StoreResult WebControlSettings::removeControl (const juce::String& identifier, juce::uint64* revisionMade)
{
    // Keys are built from the trimmed text, as isUsableIdentifier trims only for its own check.
    const auto trimmed = identifier.trim();

    if (! isUsableIdentifier (trimmed))
        return StoreResult::unusableIdentifier;

    // Smaller than before, yet refused while the store holds more than it may write (a file
    // another program filled).
    return writeTogether ([&]
    {
        properties->removeValue (keyForControl (trimmed));

        auto identifiers = readIdentifierList();
        // removeString drops every occurrence, so duplicates in a hand-edited list go as well.
        identifiers.removeString (trimmed);
        properties->setValue (identifierListKey, identifiers.joinIntoString (","));
        return StoreResult::stored;
    }, revisionMade);
}

WebControlSettings::StoreResult WebControlSettings::replaceControls (const std::vector<ControlDefinition>& controls)
{
    // Both limits are checked before anything is written, so a refused list leaves the store as it
    // was.
    if (countCustomIdentifiers (controls) > maximumCustomControls)
        return StoreResult::tooManyControls;

    // Names are measured trimmed and before normalising.
    if (std::any_of (controls.begin(), controls.end(), [] (const ControlDefinition& control) { return control.name.trim().length() > maximumNameLength; }))
        return StoreResult::nameTooLong;

    // A list may define one control many times: its last definition is stored, in the place
    // of its first, so the store sees each control once however long the list is.
    std::vector<ControlDefinition> definitions;
    std::map<juce::String, size_t> positions;

    for (const auto& control : controls)
    {
        const auto normalisedDefinition = control.normalised();

        if (! isUsableIdentifier (normalisedDefinition.identifier))
            continue;

        // Example: a, b, then a again gives positions {a:0, b:1} and definitions [second a, b].
        const auto [position, isFirst] = positions.emplace (normalisedDefinition.identifier, definitions.size());

        if (isFirst)
            definitions.push_back (normalisedDefinition);
        else
            definitions[position->second] = normalisedDefinition;
    }

    return writeTogether ([&]
    {
        // Old keys go first within the same write, so controls missing from the new list disappear
        // with it.
        removeStoredControls();

        juce::StringArray identifiers;

        // When no definition survives, the list key stays removed, which reads back as an empty
        // list.
        for (const auto& definition : definitions)
            writeControl (definition, identifiers);

        // The list is written once at the end: nobody can read it before the lock is released.
        if (! identifiers.isEmpty())
            properties->setValue (identifierListKey, identifiers.joinIntoString (","));

        return StoreResult::stored;
    });
}

std::vector<ControlDefinition> WebControlSettings::getControls() const
{
    // Held across the whole merge so the list and each control's text come from one state; the
    // lock is a recursive juce::CriticalSection, so the reads inside loadControl take it again
    // without blocking.
    const juce::ScopedLock sl (properties->getLock());

    auto identifiers = readIdentifierList();
    // Case-sensitive, so each listed identifier is merged once, in list order after the factory
    // controls.
    identifiers.removeDuplicates (false);

    auto result = FactoryDefaults::getControls();

    for (const auto& identifier : identifiers)
    {
        // The identifier doubles as the name for a control that is neither a factory control nor
        // has a readable stored text.
        auto loaded = loadControl (identifier, identifier);
        // Matched on the loaded identifier, so a factory entry is replaced in place and keeps its
        // position.
        auto existing = std::find_if (result.begin(), result.end(),
                                      [&loaded] (const ControlDefinition& control) { return control.identifier == loaded.identifier; });

        if (existing != result.end())
            *existing = loaded;
        else
            result.push_back (loaded);
    }

    return result;
}

void WebControlSettings::clearStoredControls()
{
    {
        // Unlike writeTogether, the store's answer is not consulted: the revision moves on within
        // the write, and the message follows after it.
        const ManagedPropertiesFile::ChangesTogether together (*properties);
        removeStoredControls();
        advanceRevision();
    }

    announceWrite();
}

void WebControlSettings::removeStoredControls()
{
    auto identifiers = readIdentifierList();
    // Each identifier's key is removed once, even when the list names it twice.
    identifiers.removeDuplicates (false);

    for (const auto& identifier : identifiers)
        properties->removeValue (keyForControl (identifier));

    properties->removeValue (identifierListKey);
}

juce::uint64 WebControlSettings::getRevision() noexcept
{
    return controlsRevision().load();
}

WebControlSettings::StoreResult WebControlSettings::writeTogether (const std::function<StoreResult()>& makeChanges, juce::uint64* revisionMade)
{
    juce::uint64 revision = 0;
    auto saved = ManagedPropertiesFile::SaveResult::saved;

    {
        ManagedPropertiesFile::ChangesTogether together (*properties);

        // A refusal from makeChanges returns before end is asked: no revision and no message.
        if (const auto result = makeChanges(); result != StoreResult::stored)
            return result;

        saved = together.end();

        // A refused store gives storeFull, with the revision unmoved and listeners not told.
        if (saved == ManagedPropertiesFile::SaveResult::refused)
            return StoreResult::storeFull;

        // Advanced while the write still holds the store, so revisions follow the order in which
        // writes were accepted.
        revision = advanceRevision();
    }

    // Sent after the scope closes, so a listener woken by it sees the new revision.
    announceWrite();

    if (revisionMade != nullptr)
        *revisionMade = revision;

    // notSaved still counts as accepted; only the file write is pending.
    return saved == ManagedPropertiesFile::SaveResult::notSaved ? StoreResult::storedNotSaved : StoreResult::stored;
}

juce::uint64 WebControlSettings::advanceRevision() noexcept
{
    return ++controlsRevision();
}

void WebControlSettings::announceWrite()
{
    properties->sendChangeMessage();
}

void WebControlSettings::addChangeListener (juce::ChangeListener* listener)
{
    properties->addChangeListener (listener);
}

void WebControlSettings::removeChangeListener (juce::ChangeListener* listener)
{
    properties->removeChangeListener (listener);
}
} // namespace corvanta::settings
