// Commands from pages and hosting apps, read without the framework's values, against the
// framework's parser and conversions that read them before: for a generated corpus of valid,
// odd, deep and malformed messages, the same command or the same refusal. The old reading is
// kept here only, as the reference.

#include "core/SaturatingNumbers.h"
#include "core/Utf8Text.h"
#include "support/JsonCorpus.h"
#include "web/bridge/PageCommand.h"
#include "web/server/ReliableUdpMidiServer.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <map>

using namespace corvanta;
using web::PageCommand;
namespace JsonCorpus = corvanta::test::JsonCorpus;

namespace
{
// Depth limit given to the framework's parser by both old readings. makeMessage nests some
// messages with a depth argument of 62 to 65, so the corpus reaches on both sides of this limit.
constexpr int deepestCommand = 64;

//==============================================================================
// The reading before: the framework's parser, then its conversions member by member.
int readInt (const juce::var& message, const char* name)
{
    // A member that is absent reads as the empty default var, so the result is whatever the
    // conversion gives for a void var.
    return core::SaturatingNumbers::toInt (message.getProperty (name, {}));
}

// Copies eventId, controlId and channel for every action, then picks number and value by action.
// Members that belong to another action are ignored.
midi::RemoteMidiCommand readCommandAsBefore (const juce::var& message, midi::RemoteMidiAction action)
{
    midi::RemoteMidiCommand command;
    command.eventId = message.getProperty ("eventId", {}).toString();
    command.controlId = message.getProperty ("controlId", {}).toString();
    command.action = action;
    command.channel = readInt (message, "channel");

    switch (action)
    {
        case midi::RemoteMidiAction::note:
            command.number = readInt (message, "noteNumber");
            // Only the truth of pressed matters: a missing or false member gives 0 and anything
            // true gives 127, so a press and its release differ only here.
            command.value = (bool) message.getProperty ("pressed", {}) ? 127 : 0;
            break;

        case midi::RemoteMidiAction::cc:
            command.number = readInt (message, "controllerNumber");
            command.value = readInt (message, "value");
            break;

        case midi::RemoteMidiAction::relativeCc:
            // Needs message to be an object, which decodeAsBefore checks before calling.
            // controllerNumber wins whenever it is present: with 20 and 21 given the number is 20,
            // and with controllerNumber dropped it is 21.
            command.number = readInt (message, message.getDynamicObject()->hasProperty ("controllerNumber") ? "controllerNumber" : "controller");
            command.value = readInt (message, "delta");
            break;
    }

    return command;
}

struct ReadBefore
{
    PageCommand decoded;
    bool identifierWasAContainer = false; // its text was an address or "[Array]"
};

// Text that fails to parse, or is not an object, returns the default-constructed result. Otherwise
// the action text picks the kind, and only MIDI actions read the rest of the message.
ReadBefore decodeAsBefore (const juce::String& text)
{
    ReadBefore result;
    juce::var message;

    // An array-wrapped message from makeMessage parses but fails the object check here.
    if (! JsonCorpus::parseWithTheFramework (text, deepestCommand, message) || message.getDynamicObject() == nullptr)
        return result;

    const auto action = message.getProperty ("action", {}).toString();
    midi::RemoteMidiAction midiAction;

    if (action == "native-session")
    {
        result.decoded.kind = PageCommand::Kind::nativeSession;
    }
    else if (midi::parseRemoteMidiAction (action, midiAction))
    {
        result.decoded.kind = PageCommand::Kind::midi;
        result.decoded.command = readCommandAsBefore (message, midiAction);
        // Flagged only for MIDI actions, since the other kinds read no identifiers.
        result.identifierWasAContainer = message.getProperty ("eventId", {}).isObject() || message.getProperty ("controlId", {}).isObject();
    }
    else
    {
        result.decoded.kind = PageCommand::Kind::unknownAction;
    }

    return result;
}

// valid stays false on every early return, so a dropped datagram keeps whatever fields were filled
// in before the drop.
struct DatagramReadBefore
{
    bool valid = false;
    midi::RemoteMidiCommand command;
    bool identifierWasAContainer = false;
};

DatagramReadBefore decodeDatagramAsBefore (const std::string& bytes)
{
    DatagramReadBefore result;
    juce::var parsed;

    // Size is checked on the raw bytes before decoding: 2047 bytes reach the parser, 2048 do not.
    // Invalid UTF-8 is replaced rather than refused, so such datagrams are still parsed.
    if (bytes.empty() || bytes.size() >= 2048
        || ! JsonCorpus::parseWithTheFramework (core::decodeUtf8WithReplacement (bytes.data(), bytes.size()), deepestCommand, parsed)
        || parsed.getDynamicObject() == nullptr)
        return result;

    // Both header members must match before any field is read.
    if (core::SaturatingNumbers::toInt (parsed["version"]) != 1 || parsed["type"].toString() != "midi")
        return result;

    auto& command = result.command;
    command.eventId = parsed["eventId"].toString();
    command.controlId = parsed["controlId"].toString();
    command.channel = core::SaturatingNumbers::toInt (parsed["channel"]);
    command.number = core::SaturatingNumbers::toInt (parsed["number"]);
    command.value = core::SaturatingNumbers::toInt (parsed["value"]);

    // eventId is required and capped at 160 characters. controlId may be empty but has the same
    // cap.
    if (command.eventId.isEmpty() || command.eventId.length() > 160 || command.controlId.length() > 160)
        return result;

    // The action is parsed last, so an unknown action still leaves the other fields filled while
    // valid is false.
    result.valid = midi::parseRemoteMidiAction (parsed["action"].toString(), command.action);
    // Set even for refused datagrams; the test reads it only when valid is true.
    result.identifierWasAContainer = parsed["eventId"].isObject() || parsed["controlId"].isObject();
    return result;
}

//==============================================================================
// The corpus.
using Members = std::vector<std::pair<std::string, std::string>>;

std::string anyValue (juce::Random& random)
{
    return JsonCorpus::makeValue (random, 2);
}

/** A message of the given shape: each member usually a value of its usual kind, sometimes any
    value at all, sometimes missing; sometimes extra or repeated members. */
std::string makeMessage (juce::Random& random, const Members& usual)
{
    Members members;

    for (const auto& member : usual)
    {
        // Out of 20 rolls, 0 drops the member, 1 or 2 replace its value with any value, and 3 to
        // 19 keep the usual value. About 85 percent of members stay as given.
        const auto roll = random.nextInt (20);

        if (roll == 0)
            continue;

        members.push_back ({ member.first, roll <= 2 ? anyValue (random) : member.second });
    }

    // One message in four gets an extra member at a random position, which may be first or last.
    if (random.nextInt (4) == 0)
        members.insert (members.begin() + random.nextInt ((int) members.size() + 1), { "extra", anyValue (random) });

    // One in six repeats the name of a member already present with any value, so both readings
    // must agree on which duplicate counts.
    if (! members.empty() && random.nextInt (6) == 0)
        members.push_back ({ members[(size_t) random.nextInt ((int) members.size())].first, anyValue (random) });

    auto text = JsonCorpus::makeObject (random, members);

    // Of 16 outcomes, 2 mutate the text, 1 nests it, 1 wraps it in an array (a non-object message)
    // and 12 keep it as built.
    switch (random.nextInt (16))
    {
        case 0:
        case 1:  return JsonCorpus::mutate (random, text);
        case 2:  return JsonCorpus::nest (text, 62 + random.nextInt (4));
        case 3:  return "[" + text + "]";
        default: return text;
    }
}

std::string makePageMessage (juce::Random& random, int index)
{
    // The index in the eventId gives every generated command a distinct identifier.
    const auto id = "\"p-midi-" + std::to_string (index) + "\"";

    switch (random.nextInt (5))
    {
        case 0:  return makeMessage (random, { { "action", "\"note\"" }, { "eventId", id }, { "controlId", "\"control-1\"" },
                                               { "channel", "1" }, { "noteNumber", "60" }, { "pressed", "true" } });
        case 1:  return makeMessage (random, { { "action", "\"cc\"" }, { "eventId", id }, { "controlId", "\"cc-control-1\"" },
                                               { "channel", "2" }, { "controllerNumber", "7" }, { "value", "100" } });
        // Both controller names are given, so that when controllerNumber is dropped the fallback
        // to controller is exercised.
        case 2:  return makeMessage (random, { { "action", "\"relative-cc\"" }, { "eventId", id }, { "controlId", "\"cc-control-7\"" },
                                               { "channel", "1" }, { "controllerNumber", "20" }, { "controller", "21" }, { "delta", "-3" } });
        case 3:  return makeMessage (random, { { "action", "\"native-session\"" } });
        // Any value as the action mostly gives unknown actions, which feed the unknownAction
        // tally.
        default: return makeMessage (random, { { "action", anyValue (random) }, { "eventId", id }, { "channel", "1" } });
    }
}

std::string makeDatagram (juce::Random& random, int index)
{
    static const std::vector<std::string> actions { "\"note\"", "\"cc\"", "\"relative-cc\"" };
    // Each of the three MIDI actions is equally likely; the other members do not depend on which
    // one is picked.
    const auto action = actions[(size_t) random.nextInt ((int) actions.size())];

    return makeMessage (random, { { "version", "1" }, { "type", "\"midi\"" }, { "eventId", "\"u-midi-" + std::to_string (index) + "\"" },
                                  { "controlId", "\"control-3\"" }, { "action", action }, { "channel", "1" }, { "number", "62" }, { "value", "90" } });
}

// All six fields must match.
bool sameCommand (const midi::RemoteMidiCommand& a, const midi::RemoteMidiCommand& b)
{
    return a.eventId == b.eventId && a.controlId == b.controlId && a.action == b.action
        && a.channel == b.channel && a.number == b.number && a.value == b.value;
}

// Used only for failure messages.
juce::String describe (const midi::RemoteMidiCommand& command)
{
    return "eventId \"" + command.eventId + "\" controlId \"" + command.controlId + "\" action " + juce::String ((int) command.action)
         + " channel " + juce::String (command.channel) + " number " + juce::String (command.number) + " value " + juce::String (command.value);
}
} // namespace

//==============================================================================
TEST (CommandDecodingDifferential, PageMessagesGiveTheSameCommandOrTheSameRefusal)
{
    // A fixed seed gives the same corpus on every run, so a failure reproduces from its traced
    // bytes.
    juce::Random random (47111);
    int compared = 0, commands = 0, containerIdentifiers = 0;
    std::map<PageCommand::Kind, int> kinds;

    for (int i = 0; i < 14000; ++i)
    {
        const auto bytes = makePageMessage (random, i);
        const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

        // Text the framework's parser cannot take is skipped and not counted in compared.
        if (! JsonCorpus::isSafeForTheFrameworksParser (text))
            continue;

        SCOPED_TRACE (bytes);
        const auto before = decodeAsBefore (text);
        const auto now = PageCommand::decode (text);
        ++compared;

        if (before.identifierWasAContainer)
        {
            // Refused now, as the hosting app's datagram is, instead of sending an address as text.
            ASSERT_EQ (now.kind, PageCommand::Kind::invalidIdentifier);
            ++containerIdentifiers;
            continue;
        }

        // Outside container identifiers the kinds must match exactly, and for MIDI commands every
        // field must match as well.
        ASSERT_EQ (now.kind, before.decoded.kind);
        ++kinds[now.kind];

        if (now.kind == PageCommand::Kind::midi)
        {
            ASSERT_TRUE (sameCommand (now.command, before.decoded.command)) << describe (now.command) << "\nbefore: " << describe (before.decoded.command);
            ++commands;
        }
    }

    std::cout << compared << " compared, " << commands << " commands, " << containerIdentifiers << " container identifiers, "
              << kinds[PageCommand::Kind::notAnObject] << " not objects, " << kinds[PageCommand::Kind::unknownAction] << " unknown, "
              << kinds[PageCommand::Kind::nativeSession] << " native\n";
    // The lower bounds keep the corpus reaching each outcome. A generator change that starves one
    // kind fails here instead of passing with fewer comparisons.
    EXPECT_GE (compared, 10000);
    EXPECT_GT (commands, 4000);
    EXPECT_GT (containerIdentifiers, 50);

    for (auto kind : { PageCommand::Kind::notAnObject, PageCommand::Kind::unknownAction, PageCommand::Kind::nativeSession })
        EXPECT_GT (kinds[kind], 500) << (int) kind;
}

TEST (CommandDecodingDifferential, DatagramsGiveTheSameCommandOrAreDroppedAlike)
{
    juce::Random random (47112);
    int compared = 0, valid = 0, containerIdentifiers = 0;

    for (int i = 0; i < 8000; ++i)
    {
        const auto bytes = makeDatagram (random, i);

        // The string is built only for the safety check; both readings are given the raw bytes.
        if (! JsonCorpus::isSafeForTheFrameworksParser (juce::String::fromUTF8 (bytes.data(), (int) bytes.size())))
            continue;

        SCOPED_TRACE (bytes);
        const auto before = decodeDatagramAsBefore (bytes);
        midi::RemoteMidiCommand now;
        const auto nowValid = web::ReliableUdpMidiServer::parseCommandDatagram (bytes.data(), (int) bytes.size(), now);
        ++compared;

        // Only a datagram the old reading accepted counts as a container case. One it refused
        // anyway goes through the ordinary equality check.
        if (before.valid && before.identifierWasAContainer)
        {
            ASSERT_FALSE (nowValid);
            ++containerIdentifiers;
            continue;
        }

        ASSERT_EQ (nowValid, before.valid);

        if (nowValid)
        {
            ASSERT_TRUE (sameCommand (now, before.command)) << describe (now) << "\nbefore: " << describe (before.command);
            ++valid;
        }
    }

    std::cout << compared << " compared, " << valid << " valid, " << containerIdentifiers << " container identifiers\n";
    EXPECT_GE (compared, 6000);
    EXPECT_GT (valid, 1500);
    // At least 1500 refused datagrams are required, so acceptance and refusal are both covered.
    EXPECT_GT (compared - valid, 1500);
    EXPECT_GT (containerIdentifiers, 10);
}

TEST (CommandDecoding, NumbersPastThe64BitRangeNeverWrapIntoARange)
{
    // 18446744073709551623 is 2^64 + 7: wrapped, it would be controller or note 7.
    const auto note = PageCommand::decode (R"({"action":"note","eventId":"a","noteNumber":18446744073709551623,"pressed":true})");
    ASSERT_EQ (note.kind, PageCommand::Kind::midi);
    EXPECT_EQ (note.command.number, std::numeric_limits<int>::max());

    const auto cc = PageCommand::decode (R"({"action":"cc","eventId":"b","controllerNumber":1,"value":-18446744073709551623})");
    ASSERT_EQ (cc.kind, PageCommand::Kind::midi);
    EXPECT_EQ (cc.command.value, std::numeric_limits<int>::min());

    // The channel must also saturate to the int maximum rather than wrap.
    const std::string datagram = R"({"version":1,"type":"midi","eventId":"c","action":"cc","channel":18446744073709551623,"number":18446744073709551623,"value":1})";
    midi::RemoteMidiCommand command;
    ASSERT_TRUE (web::ReliableUdpMidiServer::parseCommandDatagram (datagram.data(), (int) datagram.size(), command));
    EXPECT_EQ (command.number, std::numeric_limits<int>::max());
    EXPECT_EQ (command.channel, std::numeric_limits<int>::max());
}
