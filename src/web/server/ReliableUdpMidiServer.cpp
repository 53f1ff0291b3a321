#include "ReliableUdpMidiServer.h"

#include "core/FlatJsonObject.h"
#include "core/JsonText.h"
#include "core/Utf8Text.h"
#include "platform/SocketIo.h"

namespace corvanta::web
{
namespace
{
constexpr int receiveBufferBytes = 2048;
constexpr int longestIdentifier = 160;
constexpr int maximumJsonDepth = 64;
constexpr int receiveWaitMilliseconds = 500;
constexpr int errorPauseMilliseconds = 5;
constexpr int stopMilliseconds = 2000;
} // namespace

ReliableUdpMidiServer::ReliableUdpMidiServer (int portNumber, const juce::String& address)
    : juce::Thread ("Corvanta UDP MIDI receiver"),
      port (portNumber),
      bindAddress (address)
{
}

ReliableUdpMidiServer::~ReliableUdpMidiServer()
{
    close();
}

bool ReliableUdpMidiServer::open (juce::String& error)
{
    error.clear();

    if (isThreadRunning())
        return true;

    auto newSocket = std::make_unique<juce::DatagramSocket> (false);

    if (! newSocket->bindToPort (port, bindAddress))
    {
        error = "Could not open UDP MIDI port " + juce::String (port) + ".";
        return false;
    }

    socket = std::move (newSocket);
    startThread (juce::Thread::Priority::high);
    return true;
}

void ReliableUdpMidiServer::close()
{
    signalThreadShouldExit();

    // Shutting down wakes the receiver's wait; the socket is closed only once the
    // receiver no longer uses it.
    if (socket != nullptr)
        platform::shutDownSocket (socket->getRawSocketHandle(), false);

    stopThread (stopMilliseconds);
    socket.reset();
}

int ReliableUdpMidiServer::getBoundPort() const
{
    return socket != nullptr ? socket->getBoundPort() : -1;
}

juce::String ReliableUdpMidiServer::makeAcknowledgement (const juce::String& eventId, bool accepted)
{
    // Written as text: one goes out per datagram, on the receiver's thread.
    return "{\r\n  \"type\": \"midi-ack\",\r\n  \"version\": 1,\r\n  \"eventId\": " + core::JsonText::quoted (eventId)
         + ",\r\n  \"accepted\": " + (accepted ? "true" : "false") + "\r\n}";
}

bool ReliableUdpMidiServer::parseCommandDatagram (const void* data, int numberOfBytes, midi::RemoteMidiCommand& command)
{
    if (numberOfBytes < 1 || numberOfBytes >= receiveBufferBytes)
        return false;

    // Read without the framework's values: the receiver's thread meets the pages' threads at
    // no lock the whole process shares.
    core::FlatJsonObject parsed;

    if (! parsed.parse (core::decodeUtf8WithReplacement (data, (size_t) numberOfBytes), maximumJsonDepth))
        return false;

    if (parsed.getInt ("version") != 1 || ! parsed.hasText ("type", "midi"))
        return false;

    // An identifier must be a value the app sent, never the text of an object or array.
    if (parsed.isContainer ("eventId") || parsed.isContainer ("controlId"))
        return false;

    command.eventId = parsed.getText ("eventId");
    command.controlId = parsed.getText ("controlId");
    command.channel = parsed.getInt ("channel");
    command.number = parsed.getInt ("number");
    command.value = parsed.getInt ("value");

    if (command.eventId.isEmpty() || command.eventId.length() > longestIdentifier || command.controlId.length() > longestIdentifier)
        return false;

    return midi::parseRemoteMidiAction (parsed.getText ("action"), command.action);
}

void ReliableUdpMidiServer::sendAck (const juce::String& address, int senderPort, const juce::String& eventId, bool accepted)
{
    if (socket == nullptr)
        return;

    const auto text = makeAcknowledgement (eventId, accepted);
    socket->write (address, senderPort, text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

void ReliableUdpMidiServer::run()
{
    char buffer[receiveBufferBytes];
    auto nextTick = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        // Timed by the clock, not by the waits: a flood of datagrams leaves no wait to time out.
        if (const auto now = juce::Time::getMillisecondCounterHiRes(); onTick != nullptr && now >= nextTick)
        {
            onTick();
            nextTick = now + receiveWaitMilliseconds;
        }

        const auto handle = socket != nullptr ? socket->getRawSocketHandle() : -1;

        if (handle < 0)
            return;

        const auto readiness = platform::waitForSocket (handle, true, receiveWaitMilliseconds);

        if (readiness == platform::SocketReadiness::timedOut)
            continue;

        if (readiness == platform::SocketReadiness::failed)
        {
            wait (errorPauseMilliseconds);
            continue;
        }

        juce::String senderAddress;
        int senderPort = 0;
        const auto received = socket->read (buffer, receiveBufferBytes, false, senderAddress, senderPort);

        // A failed read (on some systems the echo of an earlier acknowledgement that
        // could not be delivered) costs only that datagram: the receiver goes on.
        midi::RemoteMidiCommand command;

        if (received < 1 || senderPort == 0 || ! parseCommandDatagram (buffer, received, command))
            continue;

        const auto accepted = commandHandler != nullptr && commandHandler (command, senderAddress);
        sendAck (senderAddress, senderPort, command.eventId, accepted);
    }
}
} // namespace corvanta::web
