#pragma once

#include "midi/RemoteMidiCommand.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace corvanta::web
{
/** Receives the command datagrams that a hosting app sends instead of WebSocket
    messages, hands each valid one to the command handler and answers the sender with a
    "midi-ack" datagram. Datagrams that are not valid get no answer, so the page falls
    back to its WebSocket.
*/
class ReliableUdpMidiServer : private juce::Thread
{
public:
    static constexpr int defaultPort = 47112;

    /** bindAddress empty: every local address. */
    explicit ReliableUdpMidiServer (int port = defaultPort, const juce::String& bindAddress = {});
    ~ReliableUdpMidiServer() override;

    /** Decides each valid datagram on the receiver's thread, given the sender's address (dotted
        IPv4 text): true when the command was accepted (sent, or a repeat of one already sent),
        false when it was rejected. Set once before open; without it every command is rejected.
    */
    std::function<bool (const midi::RemoteMidiCommand&, const juce::String&)> commandHandler;

    /** Called on the receiver's thread about twice a second while it is open, whether datagrams
        come or not: for what must happen when a sender falls silent. Set once before open. */
    std::function<void()> onTick;

    /** Binds the port and starts the receiver; true at once when already open. */
    bool open (juce::String& error);

    /** Stops the receiver and releases the port. Safe to call when not open. */
    void close();

    /** The port bound (useful when port 0 was asked for), or -1 when closed. */
    int getBoundPort() const;

    /** The acknowledgement datagram's text. */
    static juce::String makeAcknowledgement (const juce::String& eventId, bool accepted);

    /** Reads a datagram's bytes as a command; false when it must be dropped unanswered. */
    static bool parseCommandDatagram (const void* data, int numberOfBytes, midi::RemoteMidiCommand& command);

private:
    void run() override;
    void sendAck (const juce::String& address, int port, const juce::String& eventId, bool accepted);

    const int port;
    const juce::String bindAddress;
    std::unique_ptr<juce::DatagramSocket> socket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReliableUdpMidiServer)
};
} // namespace corvanta::web
