/*
 * Checks a remote command's identifier lengths and MIDI ranges, reads its action word, and builds
 * relative control changes whose value carries a signed step offset from 64. validate stops at the
 * first failing check and names it through error.
 */
#include "RemoteMidiCommand.h"

namespace corvanta::midi
{
namespace
{
// Room enough for any identifier a page makes, small enough to keep the router's table cheap.
constexpr int longestIdentifier = 160;

int statusChannelBits (int channel)
{
    return juce::jlimit (0, 15, channel - 1);
}
} // namespace

bool RemoteMidiCommand::validate (juce::String& error) const
{
    // length() counts characters, not UTF-8 bytes.
    if (eventId.length() > longestIdentifier || controlId.length() > longestIdentifier)
    {
        error = RemoteMidiCommandErrors::identifierTooLong;
        return false;
    }

    if (! isMidiChannel (channel) || ! isMidiDataByte (number))
    {
        error = RemoteMidiCommandErrors::invalidChannelOrNumber;
        return false;
    }

    // A relative step is in range only if clamping leaves it unchanged, so 64 or -64 is refused
    // while -63..63 pass.
    const auto valueInRange = action == RemoteMidiAction::relativeCc ? clampRelativeDelta (value) == value
                                                                     : isMidiDataByte (value);

    if (! valueInRange)
    {
        error = RemoteMidiCommandErrors::invalidValue;
        return false;
    }

    return true;
}

bool parseRemoteMidiAction (const juce::String& word, RemoteMidiAction& action)
{
    if (word == "note")
        action = RemoteMidiAction::note;
    else if (word == "cc")
        action = RemoteMidiAction::cc;
    else if (word == "relative-cc")
        action = RemoteMidiAction::relativeCc;
    else
        return false;

    return true;
}

bool isMidiChannel (int value)
{
    // The cast turns negatives into huge unsigned values, so one comparison refuses them: -1
    // fails, 0..16 pass.
    return (unsigned int) value <= 16u;
}

bool isMidiDataByte (int value)
{
    return (unsigned int) value <= 127u;
}

int clampRelativeDelta (int delta)
{
    return juce::jlimit (-63, 63, delta);
}

int encodeRelativeDelta (int delta)
{
    // Delta -5 stays -5 and becomes 59; delta 100 clamps to 63 and becomes 127.
    return clampRelativeDelta (delta) + 64;
}

juce::MidiMessage makeRelativeControllerMessage (int channel, int controller, int delta)
{
    return juce::MidiMessage (0xb0 | statusChannelBits (channel), controller & 0x7f, encodeRelativeDelta (delta) & 0x7f);
}
} // namespace corvanta::midi
