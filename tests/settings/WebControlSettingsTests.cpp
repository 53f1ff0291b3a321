/*
 * Unit tests for ControlDefinition and the WebControlSettings facade over the settings store. A
 * control is kept as multi-line JSON under "webControl.<identifier>", and a comma-separated
 * "webControlIdentifiers" value lists which controls are stored. Loading lays a stored object over
 * the factory definition, and getControls merges the list into the factory order. Removing,
 * clearing and replacing keep the key and the list in step. The tests also cover identifier
 * validation, the custom-control limit, the shared revision counter and change notification. Most
 * tests start from an empty store through the fixture, and several compare the raw file bytes to
 * prove a refused write touched nothing.
 */
#include "settings/FactoryDefaults.h"
#include "settings/WebControlSettings.h"
#include "support/MessageLoop.h"
#include "support/SettingsStoreForTests.h"

#include <gtest/gtest.h>

#include <thread>

using namespace corvanta::settings;
using corvanta::test::isStored;
using corvanta::test::storedValue;
using corvanta::test::storeValue;

namespace
{
// The fixture empties the shared store before every test, because stored keys and the identifier
// list would otherwise carry over from earlier tests.
class WebControlSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { corvanta::test::clearSettingsStore(); }

    WebControlSettings controls;
};

// The name is cut to the maximum name length so that even a very long identifier yields a name
// that fits; only the identifier can then make a store fail. Number 20 marks the control as
// changed from its defaults.
ControlDefinition makeCustom (const juce::String& identifier)
{
    ControlDefinition definition (identifier, ("Custom " + identifier).substring (0, WebControlSettings::maximumNameLength));
    definition.number = 20;
    return definition;
}
} // namespace

// Each case starts from a fresh ("control-1", "User 1") definition, changes some fields, and
// checks the result of normalised(). The second check proves that normalised() returns an adjusted
// copy and leaves the definition it was called on equal to its earlier copy. Only "cc-control-7",
// the tempo bar, keeps reverseDirection, and the identifier is matched after trimming, so "
// cc-control-7 " still counts.
TEST (ControlDefinition, NormalisedClampsEveryFieldAndLeavesTheOriginalAlone)
{
    struct Case
    {
        const char* what;
        std::function<void (ControlDefinition&)> change;
        std::function<bool (const ControlDefinition&)> holds;
    };

    const Case cases[] = {
        { "channel 0 becomes 1", [] (auto& d) { d.channel = 0; }, [] (auto& d) { return d.channel == 1; } },
        { "channel 40 becomes 16", [] (auto& d) { d.channel = 40; }, [] (auto& d) { return d.channel == 16; } },
        { "speed 5 becomes 10", [] (auto& d) { d.speed = 5; }, [] (auto& d) { return d.speed == 10; } },
        { "speed 200 becomes 150", [] (auto& d) { d.speed = 200; }, [] (auto& d) { return d.speed == 150; } },
        { "number -3 becomes 0", [] (auto& d) { d.number = -3; }, [] (auto& d) { return d.number == 0; } },
        { "press note 300 becomes 127", [] (auto& d) { d.pressNoteNumber = 300; }, [] (auto& d) { return d.pressNoteNumber == 127; } },
        { "colours clamp to 0..127", [] (auto& d) { d.primaryColourVelocity = -1; d.decreaseColourVelocity = 999; d.increaseColourVelocity = 128; },
          [] (auto& d) { return d.primaryColourVelocity == 0 && d.decreaseColourVelocity == 127 && d.increaseColourVelocity == 127; } },
        { "intensity clamps to 0..100", [] (auto& d) { d.feedbackIntensity = 101; }, [] (auto& d) { return d.feedbackIntensity == 100; } },
        { "texts are trimmed", [] (auto& d) { d.identifier = "  control-5 \t"; d.name = " Left "; },
          [] (auto& d) { return d.identifier == "control-5" && d.name == "Left"; } },
        { "reverse direction is cleared off the tempo bar", [] (auto& d) { d.identifier = "cc-control-6"; d.reverseDirection = true; },
          [] (auto& d) { return ! d.reverseDirection; } },
        { "reverse direction stays on the tempo bar", [] (auto& d) { d.identifier = " cc-control-7 "; d.reverseDirection = true; },
          [] (auto& d) { return d.reverseDirection; } },
        { "the type is kept", [] (auto& d) { d.type = ControlMessageType::cc; }, [] (auto& d) { return d.type == ControlMessageType::cc; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ControlDefinition original ("control-1", "User 1");
        c.change (original);
        const auto copy = original;

        EXPECT_TRUE (c.holds (original.normalised()));
        EXPECT_EQ (original, copy);
    }
}

// Only the exact lowercase text "cc" gives the cc type; empty, upper-case, padded or unknown text
// all fall back to note. Writing an enum value outside the known ones also gives "note".
TEST (ControlDefinition, TypeTextsAreExactAndCaseSensitive)
{
    EXPECT_EQ (parseControlType ("cc"), ControlMessageType::cc);

    for (auto* text : { "", "CC", "note", " cc", "control" })
        EXPECT_EQ (parseControlType (text), ControlMessageType::note) << text;

    EXPECT_EQ (controlTypeToString (ControlMessageType::cc), "cc");
    EXPECT_EQ (controlTypeToString (ControlMessageType::note), "note");
    EXPECT_EQ (controlTypeToString ((ControlMessageType) 7), "note");
}

// The stored text uses CRLF line endings, two-space indents and a fixed field order, and leaves
// the identifier out of the body because it is the key. Clamping shows here: 200 becomes 127,
// channel 0 becomes 1 and speed 5 becomes 10. There is no reverseDirection field, because
// normalising clears it on any control but the tempo bar. The colour, intensity and press-note
// values are the values the constructor gave the definition.
TEST_F (WebControlSettingsTest, StoresTheNormalisedDefinitionAsMultiLineJsonUnderTheTrimmedIdentifier)
{
    ControlDefinition definition ("  control-5  ", " Left hand ");
    definition.type = ControlMessageType::cc;
    definition.number = 200;
    definition.channel = 0;
    definition.speed = 5;
    definition.reverseDirection = true;

    EXPECT_EQ (controls.storeControl (definition), WebControlSettings::StoreResult::stored);

    EXPECT_EQ (storedValue ("webControlIdentifiers"), "control-5");
    EXPECT_EQ (storedValue ("webControl.control-5"),
               "{\r\n"
               "  \"name\": \"Left hand\",\r\n"
               "  \"messageType\": \"cc\",\r\n"
               "  \"messageNumber\": 127,\r\n"
               "  \"midiChannel\": 1,\r\n"
               "  \"primaryColourVelocity\": 0,\r\n"
               "  \"decreaseColourVelocity\": 127,\r\n"
               "  \"increaseColourVelocity\": 1,\r\n"
               "  \"feedbackIntensity\": 100,\r\n"
               "  \"speed\": 10,\r\n"
               "  \"pressNoteNumber\": 115\r\n"
               "}");
}

// For the tempo bar the reverseDirection field is always written, even when false, as the last
// field after pressNoteNumber, and it reads back as false.
TEST_F (WebControlSettingsTest, OnlyTheTempoBarCarriesReverseDirectionAndAlwaysDoes)
{
    ControlDefinition tempo ("cc-control-7", "Tempo");
    tempo.reverseDirection = false;
    controls.storeControl (tempo);

    const auto stored = storedValue ("webControl.cc-control-7");
    EXPECT_TRUE (stored.contains ("\"pressNoteNumber\": 115,\r\n  \"reverseDirection\": false\r\n}"));
    EXPECT_FALSE (controls.loadControl ("cc-control-7", {}).reverseDirection);
}

// A second store of the same identifier replaces the stored JSON and leaves a single list entry.
TEST_F (WebControlSettingsTest, StoringTheSameIdentifierTwiceListsItOnceAndReplacesTheText)
{
    auto definition = makeCustom ("custom-a");
    controls.storeControl (definition);
    definition.number = 99;
    controls.storeControl (definition);

    EXPECT_EQ (storedValue ("webControlIdentifiers"), "custom-a");
    EXPECT_EQ (controls.loadControl ("custom-a", {}).number, 99);
}

// The stored object uses "noteNumber" rather than the "messageNumber" the writer emits, and it is
// still read as the number: 50. A field the object lacks takes the factory value, except that a
// missing name reads as empty and a missing channel as 1. The name argument "ignored" is not used,
// because "control-1" is a factory control.
TEST_F (WebControlSettingsTest, LoadLaysTheStoredObjectOverTheFactoryDefinition)
{
    const auto factory = FactoryDefaults::getControl ("control-1", {});
    storeValue ("webControl.control-1", R"({"noteNumber": 50, "messageType": "cc"})");

    const auto loaded = controls.loadControl ("control-1", "ignored");

    EXPECT_EQ (loaded.identifier, "control-1");
    EXPECT_EQ (loaded.type, ControlMessageType::cc);
    EXPECT_EQ (loaded.number, 50);
    EXPECT_EQ (loaded.name, "");
    EXPECT_EQ (loaded.channel, 1);
    EXPECT_EQ (loaded.primaryColourVelocity, factory.primaryColourVelocity);
    EXPECT_EQ (loaded.decreaseColourVelocity, factory.decreaseColourVelocity);
    EXPECT_EQ (loaded.increaseColourVelocity, factory.increaseColourVelocity);
    EXPECT_EQ (loaded.feedbackIntensity, factory.feedbackIntensity);
    EXPECT_EQ (loaded.speed, factory.speed);
    EXPECT_EQ (loaded.pressNoteNumber, factory.pressNoteNumber);
}

TEST_F (WebControlSettingsTest, LoadReadsNumbersSaturatingThenClamps)
{
    struct Case
    {
        const char* json;
        int number;
        int channel;
    };

    const Case cases[] = {
        { R"({"messageNumber": 64, "midiChannel": 3})", 64, 3 },
        { R"({"messageNumber": 12.9, "midiChannel": 2.5})", 12, 2 },
        { R"({"messageNumber": "70", "midiChannel": "16"})", 70, 16 },
        { R"({"messageNumber": true, "midiChannel": true})", 1, 1 },
        { R"({"messageNumber": 1e12, "midiChannel": -1e12})", 127, 1 },
        { R"({"messageNumber": 4294967336, "midiChannel": 4294967298})", 127, 16 },
        { R"({"messageNumber": "99999999999", "midiChannel": "-99999999999"})", 127, 1 },
        { R"({"messageNumber": 40, "noteNumber": 41})", 40, 1 },
        { R"({"name": "No number"})", 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        storeValue ("webControl.control-2", c.json);
        const auto loaded = controls.loadControl ("control-2", {});
        EXPECT_EQ (loaded.number, c.number);
        EXPECT_EQ (loaded.channel, c.channel);
    }
}

// Empty text, invalid JSON, truncated JSON, and valid JSON that is not an object (array, number,
// string) all give exactly the factory definition; the "fallback" name is ignored for this factory
// identifier.
TEST_F (WebControlSettingsTest, UnreadableStoredTextGivesTheFactoryDefinition)
{
    const auto factory = FactoryDefaults::getControl ("control-3", {});

    for (auto* text : { "", "not json", "[1, 2]", "42", "\"text\"", "{\"name\": " })
    {
        SCOPED_TRACE (text);
        storeValue ("webControl.control-3", text);
        EXPECT_EQ (controls.loadControl ("control-3", "fallback"), factory);
    }
}

// On the tempo bar a missing reverseDirection reads as true and an explicit false is kept. On any
// other control a stored true is dropped by normalising.
TEST_F (WebControlSettingsTest, TempoBarReverseDirectionComesFromTheStoredObjectOnlyWhenPresent)
{
    storeValue ("webControl.cc-control-7", R"({"name": "Tempo", "messageType": "cc", "messageNumber": 50})");
    EXPECT_TRUE (controls.loadControl ("cc-control-7", {}).reverseDirection);

    storeValue ("webControl.cc-control-7", R"({"name": "Tempo", "reverseDirection": false})");
    EXPECT_FALSE (controls.loadControl ("cc-control-7", {}).reverseDirection);

    storeValue ("webControl.cc-control-6", R"({"name": "Fader", "reverseDirection": true})");
    EXPECT_FALSE (controls.loadControl ("cc-control-6", {}).reverseDirection);
}

// The stored list holds blank entries, a duplicate and a trailing comma. getControls skips blank
// entries and takes a repeated identifier once. A factory identifier stays in its factory slot
// with its stored values, and unknown identifiers are appended in list order, giving two extra
// entries.
TEST_F (WebControlSettingsTest, GetControlsMergesAMessyListIntoTheFactoryOrder)
{
    storeValue ("webControlIdentifiers", ", ,control-2,custom-x,control-2,custom-y,");
    storeValue ("webControl.control-2", R"({"name": "Changed", "messageNumber": 99})");
    storeValue ("webControl.custom-y", R"({"messageNumber": 5})");

    const auto factory = FactoryDefaults::getControls();
    const auto result = controls.getControls();

    ASSERT_EQ (result.size(), factory.size() + 2);
    EXPECT_EQ (result[1].identifier, "control-2");
    EXPECT_EQ (result[1].name, "Changed");
    EXPECT_EQ (result[1].number, 99);

    for (size_t i = 2; i < factory.size(); ++i)
        EXPECT_EQ (result[i], factory[i]) << i;

    EXPECT_EQ (result[0], factory[0]);

    // Unknown identifiers follow the factory list: without a stored object the default mapping
    // named after the identifier, with an object that has no name an empty name.
    EXPECT_EQ (result[factory.size()], ControlDefinition ("custom-x", "custom-x"));
    EXPECT_EQ (result[factory.size() + 1].identifier, "custom-y");
    EXPECT_EQ (result[factory.size() + 1].name, "");
    EXPECT_EQ (result[factory.size() + 1].number, 5);
}

// The identifier given to remove is trimmed before use, so "  control-9 " removes "control-9".
// That control's key goes and its list entry is dropped, and loading it gives the factory
// definition again. The remaining list keeps store order.
TEST_F (WebControlSettingsTest, RemoveForgetsTheControlAndCleansTheList)
{
    controls.storeControl (makeCustom ("custom-a"));
    controls.storeControl (makeCustom ("custom-b"));
    auto changed = FactoryDefaults::getControl ("control-9", {});
    changed.number = 1;
    controls.storeControl (changed);

    EXPECT_EQ (controls.removeControl ("  control-9 "), WebControlSettings::StoreResult::stored);

    EXPECT_FALSE (isStored ("webControl.control-9"));
    EXPECT_EQ (storedValue ("webControlIdentifiers"), "custom-a,custom-b");
    EXPECT_EQ (controls.loadControl ("control-9", {}), FactoryDefaults::getControl ("control-9", {}));
}

// An identifier absent from the list still has its key deleted, and the list is rewritten without
// its blank entries: ",custom-a,," becomes "custom-a".
TEST_F (WebControlSettingsTest, RemovingAnUnlistedIdentifierStillRemovesItsKey)
{
    storeValue ("webControlIdentifiers", ",custom-a,,");
    storeValue ("webControl.orphan", R"({"name": "Orphan"})");

    EXPECT_EQ (controls.removeControl ("orphan"), WebControlSettings::StoreResult::stored);

    EXPECT_FALSE (isStored ("webControl.orphan"));
    EXPECT_EQ (storedValue ("webControlIdentifiers"), "custom-a");
}

// Clearing deletes the key of every listed control and the list itself, so getControls gives the
// factory list. A "webControl." key that was never listed is left stored.
TEST_F (WebControlSettingsTest, ClearLeavesTheFactoryListAndOrphansAlone)
{
    controls.storeControl (makeCustom ("custom-a"));
    controls.storeControl (FactoryDefaults::getControl ("control-1", "x"));
    storeValue ("webControl.orphan", "{}");

    controls.clearStoredControls();

    EXPECT_EQ (controls.getControls(), FactoryDefaults::getControls());
    EXPECT_FALSE (isStored ("webControlIdentifiers"));
    EXPECT_FALSE (isStored ("webControl.custom-a"));
    EXPECT_FALSE (isStored ("webControl.control-1"));
    EXPECT_TRUE (isStored ("webControl.orphan"));
}

// An identifier is refused if, after trimming, it is empty or longer than 160 characters, or if it
// holds a comma or a control character such as tab, BEL or U+0085. It is also refused if it holds
// a noncharacter such as U+FFFE or U+FFFF, or starts with '<' (" <x" is refused while "a<b" is
// accepted). A refused store or remove returns unusableIdentifier and leaves the file bytes
// unchanged.
TEST_F (WebControlSettingsTest, UnusableIdentifiersStoreNothing)
{
    controls.storeControl (makeCustom ("custom-a"));
    const auto before = corvanta::test::readSettingsFileBytes();

    const juce::String identifiers[] = {
        "",
        "   ",
        "a,b",
        "<VALUE/>",
        " <x",
        "tab\tinside",
        juce::String ("bell") + juce::String::charToString (7),
        juce::String ("c1") + juce::String::charToString (0x85),
        juce::String ("nc") + juce::String::charToString (0xfffe),
        juce::String ("nc") + juce::String::charToString (0xffff),
        juce::String::repeatedString ("x", 161),
    };

    for (const auto& identifier : identifiers)
    {
        SCOPED_TRACE (identifier.quoted());
        EXPECT_FALSE (WebControlSettings::isUsableIdentifier (identifier));
        EXPECT_EQ (controls.storeControl (makeCustom (identifier)), WebControlSettings::StoreResult::unusableIdentifier);
        EXPECT_EQ (controls.removeControl (identifier), WebControlSettings::StoreResult::unusableIdentifier);
    }

    EXPECT_EQ (corvanta::test::readSettingsFileBytes(), before);

    // The boundary cases that pass: exactly 160 characters, a '<' that does not start the
    // identifier, and surrounding spaces, which are trimmed.
    for (const auto& identifier : { juce::String::repeatedString ("x", 160), juce::String ("a<b"), juce::String (" spaced out ") })
    {
        SCOPED_TRACE (identifier.quoted());
        EXPECT_EQ (controls.storeControl (makeCustom (identifier)), WebControlSettings::StoreResult::stored);
    }
}

// Stores custom controls up to maximumCustomControls; one more new custom control is refused and
// the file stays byte-for-byte the same. The limit counts distinct custom identifiers, so updating
// a stored custom control or any factory control still succeeds, and removing one custom control
// frees a slot.
TEST_F (WebControlSettingsTest, AtMost256CustomControlsAreStored)
{
    for (int i = 0; i < WebControlSettings::maximumCustomControls; ++i)
        ASSERT_EQ (controls.storeControl (makeCustom ("custom-" + juce::String (i))), WebControlSettings::StoreResult::stored) << i;

    const auto before = corvanta::test::readSettingsFileBytes();
    EXPECT_EQ (controls.storeControl (makeCustom ("one-too-many")), WebControlSettings::StoreResult::tooManyControls);
    EXPECT_EQ (corvanta::test::readSettingsFileBytes(), before);

    // Changing a custom control that is already stored, or any factory control, still works.
    auto changed = makeCustom ("custom-7");
    changed.number = 77;
    EXPECT_EQ (controls.storeControl (changed), WebControlSettings::StoreResult::stored);
    EXPECT_EQ (controls.loadControl ("custom-7", {}).number, 77);
    EXPECT_EQ (controls.storeControl (FactoryDefaults::getControl ("control-1", {})), WebControlSettings::StoreResult::stored);

    controls.removeControl ("custom-0");
    EXPECT_EQ (controls.storeControl (makeCustom ("one-too-many")), WebControlSettings::StoreResult::stored);
}

// Replace discards every stored control the new list lacks ("old") and silently skips the unusable
// "a,b" while still reporting stored. Here the tempo bar appears twice, at speed 60 and then 30:
// it keeps second place in the list and reads back with 30.
TEST_F (WebControlSettingsTest, ReplaceMakesTheListTheWholeStoredSet)
{
    controls.storeControl (makeCustom ("old"));

    auto tempo = FactoryDefaults::getControl ("cc-control-7", {});
    tempo.speed = 60;
    auto slowerTempo = tempo;
    slowerTempo.speed = 30;
    EXPECT_EQ (controls.replaceControls ({ makeCustom ("new-b"), tempo, makeCustom ("a,b"), makeCustom ("new-a"), slowerTempo }),
               WebControlSettings::StoreResult::stored);

    // A control defined twice keeps the place of its first definition and the values of its last.
    EXPECT_EQ (storedValue ("webControlIdentifiers"), "new-b,cc-control-7,new-a");
    EXPECT_FALSE (isStored ("webControl.old"));
    EXPECT_EQ (controls.loadControl ("cc-control-7", {}).speed, 30);
}

// maximumCustomControls + 1 distinct customs are refused as a whole, with no byte of the file
// changed. After dropping the last one, adding a repeat of "custom-3" and a factory control leaves
// the count at the limit, so the replace is accepted.
TEST_F (WebControlSettingsTest, ReplaceRefusesMoreThan256CustomControlsAndChangesNothing)
{
    controls.storeControl (makeCustom ("kept"));
    const auto before = corvanta::test::readSettingsFileBytes();

    std::vector<ControlDefinition> list;

    for (int i = 0; i <= WebControlSettings::maximumCustomControls; ++i)
        list.push_back (makeCustom ("custom-" + juce::String (i)));

    EXPECT_EQ (controls.replaceControls (list), WebControlSettings::StoreResult::tooManyControls);
    EXPECT_EQ (corvanta::test::readSettingsFileBytes(), before);

    // Repeats and factory controls do not count towards the limit.
    list.pop_back();
    list.push_back (makeCustom ("custom-3"));
    list.push_back (FactoryDefaults::getControl ("control-1", {}));
    EXPECT_EQ (controls.replaceControls (list), WebControlSettings::StoreResult::stored);
}

// The revision is shared by all facades and moves by exactly one for each accepted write, even
// when that write changes nothing stored: a repeat store, removing a never-changed control, or
// clearing an empty set. Refused writes, reads and writes to unrelated setting keys leave it where
// it was.
TEST_F (WebControlSettingsTest, EveryAcceptedWriteMovesTheRevisionOnByOneAndNothingElseMovesIt)
{
    auto changed = FactoryDefaults::getControl ("control-1", {});
    changed.number = 54;

    std::vector<ControlDefinition> tooMany;

    for (int i = 0; i <= WebControlSettings::maximumCustomControls; ++i)
        tooMany.push_back (makeCustom ("custom-" + juce::String (i)));

    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::uint64 expectedSteps;
    };

    // In order: each case starts from what the ones before it left.
    const Case cases[] = {
        { "store a changed control", [&] { controls.storeControl (changed); }, 1 },
        { "store it again unchanged", [&] { controls.storeControl (changed); }, 1 },
        { "store through another facade", [&] { WebControlSettings().storeControl (makeCustom ("custom-a")); }, 1 },
        { "remove a stored control", [&] { controls.removeControl ("custom-a"); }, 1 },
        { "remove a control never changed", [&] { controls.removeControl ("control-9"); }, 1 },
        { "replace the whole set", [&] { controls.replaceControls ({ makeCustom ("x"), makeCustom ("y"), changed }); }, 1 },
        { "clear", [&] { controls.clearStoredControls(); }, 1 },
        { "clear with nothing stored", [&] { controls.clearStoredControls(); }, 1 },
        { "store an unusable identifier", [&] { controls.storeControl (makeCustom ("a,b")); }, 0 },
        { "remove an unusable identifier", [&] { controls.removeControl ("<x"); }, 0 },
        { "replace with too many controls", [&] { controls.replaceControls (tooMany); }, 0 },
        { "read", [&] { controls.getControls(); controls.loadControl ("control-1", {}); WebControlSettings::getRevision(); }, 0 },
        { "change another setting", [] { corvanta::test::storeValue ("webMomentum", "0"); }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = WebControlSettings::getRevision();
        c.act();
        EXPECT_EQ (WebControlSettings::getRevision() - before, c.expectedSteps);
    }
}

// The optional pointer receives the revision this write produced, which equals the current
// revision once the write returns. A refused write leaves the pointed-to value untouched, so it
// stays 0 here.
TEST_F (WebControlSettingsTest, AWriteReportsTheRevisionItMade)
{
    juce::uint64 made = 0;
    ASSERT_EQ (controls.storeControl (makeCustom ("custom-a"), &made), WebControlSettings::StoreResult::stored);
    EXPECT_EQ (made, WebControlSettings::getRevision());

    ASSERT_EQ (controls.removeControl ("custom-a", &made), WebControlSettings::StoreResult::stored);
    EXPECT_EQ (made, WebControlSettings::getRevision());

    // A refused write reports nothing.
    made = 0;
    EXPECT_EQ (controls.storeControl (makeCustom ("<x"), &made), WebControlSettings::StoreResult::unusableIdentifier);
    EXPECT_EQ (controls.removeControl ("a,b", &made), WebControlSettings::StoreResult::unusableIdentifier);
    EXPECT_EQ (made, 0u);
}

// The listener records the revision current at each callback. It is attached to this fixture's
// facade, yet it also hears a write made through a separate facade on another thread, and that
// notice arrives while the test runs the message loop on its own thread.
TEST_F (WebControlSettingsTest, ListenersHearOfEveryWriteOnTheMessageThread)
{
    struct RevisionListener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { heard.push_back (WebControlSettings::getRevision()); }
        std::vector<juce::uint64> heard;
    };

    // This first remove and the short loop run deliver any notice still pending before the
    // listener is attached, so the later checks cannot be met by a stale message.
    controls.removeControl ("control-9");
    corvanta::test::runMessageLoopFor (50);

    RevisionListener listener;
    controls.addChangeListener (&listener);

    // The same again changes nothing stored, so only the facade's own message tells of it.
    controls.removeControl ("control-9");
    const auto madeOnTheMessageThread = WebControlSettings::getRevision();
    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return ! listener.heard.empty(); }, 5000));

    // A write on another thread is heard too, with its revision.
    listener.heard.clear();
    std::thread writer ([] { WebControlSettings().storeControl (makeCustom ("custom-b")); });
    writer.join();
    const auto madeOnAnotherThread = WebControlSettings::getRevision();
    EXPECT_GT (madeOnAnotherThread, madeOnTheMessageThread);
    // The last revision heard must be the one the other thread's write made, not merely any later
    // callback.
    EXPECT_TRUE (corvanta::test::runMessageLoopUntil ([&] { return ! listener.heard.empty() && listener.heard.back() == madeOnAnotherThread; }, 5000));

    controls.removeChangeListener (&listener);
}
