/*
 * Tests a UDP server that takes JSON MIDI command datagrams on the loopback address, hands each
 * parsed command and the sender's address to `commandHandler`, and replies with a JSON
 * acknowledgement that echoes the event id and the handler's verdict. The fixture opens the server
 * before each test and records every command and sender under a mutex. It answers with whatever
 * the atomic `accept` flag holds at that moment. The static `parseCommandDatagram` and
 * `makeAcknowledgement` are also checked directly, without sockets.
 */
#include "support/BridgeTestClients.h"
#include "support/SocketInspection.h"
#include "web/server/ReliableUdpMidiServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

using namespace corvanta::web;
using Action = corvanta::midi::RemoteMidiAction;
using corvanta::test::TestUdpClient;

namespace
{
// The default call builds a complete, valid note command. `extra` is spliced in just before the
// closing brace, so tests can add fields such as deeply nested arrays.
std::string datagram (const std::string& eventId = "page-1-midi-1", const std::string& extra = "")
{
    return "{\"version\":1,\"type\":\"midi\",\"eventId\":\"" + eventId + "\",\"controlId\":\"control-12\",\"action\":\"note\","
           "\"channel\":1,\"number\":60,\"value\":127" + extra + "}";
}

// Expected reply, byte for byte: CRLF line breaks, two-space indents and this key order. Replies
// are compared as exact strings.
std::string acknowledgement (const std::string& eventId, bool accepted)
{
    return "{\r\n  \"type\": \"midi-ack\",\r\n  \"version\": 1,\r\n  \"eventId\": \"" + eventId + "\",\r\n  \"accepted\": "
         + (accepted ? "true" : "false") + "\r\n}";
}

// For example, `nested(3)` gives "[[[]]]". Placed as a field value inside the datagram's object,
// it adds one more level, so the total depth is depth + 1.
std::string nested (int depth)
{
    return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']');
}

class ReliableUdpMidiServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Records the command and answers with the current `accept` value, so a test can switch
        // between accepting and rejecting between sends.
        server.commandHandler = [this] (const corvanta::midi::RemoteMidiCommand& command, const juce::String& sender)
        {
            const std::lock_guard<std::mutex> scoped (lock);
            commands.push_back (command);
            senders.add (sender);
            return accept.load();
        };

        juce::String error;
        ASSERT_TRUE (server.open (error)) << error;
        // The server was constructed with port 0, so the system picks the port. `getBoundPort`
        // reports the port actually bound.
        port = server.getBoundPort();
        ASSERT_GT (port, 0);
    }

    std::vector<corvanta::midi::RemoteMidiCommand> getCommands()
    {
        const std::lock_guard<std::mutex> scoped (lock);
        return commands;
    }

    ReliableUdpMidiServer server { 0, "127.0.0.1" };
    TestUdpClient app;
    int port = -1;

    std::mutex lock;
    std::vector<corvanta::midi::RemoteMidiCommand> commands;
    juce::StringArray senders;
    std::atomic<bool> accept { true };
};
} // namespace

TEST_F (ReliableUdpMidiServerTest, ValidDatagramReachesTheHandlerAndIsAcknowledgedExactly)
{
    ASSERT_TRUE (app.send (port, datagram()));
    EXPECT_EQ (app.receive (2000), acknowledgement ("page-1-midi-1", true));

    const auto received = getCommands();
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].eventId, "page-1-midi-1");
    EXPECT_EQ (received[0].controlId, "control-12");
    EXPECT_EQ (received[0].action, Action::note);
    EXPECT_EQ (received[0].channel, 1);
    EXPECT_EQ (received[0].number, 60);
    EXPECT_EQ (received[0].value, 127);

    {
        const std::lock_guard<std::mutex> scoped (lock);
        EXPECT_EQ (senders, juce::StringArray ("127.0.0.1"));
    }

    // A rejected command still gets an acknowledgement with its event id, only with `accepted` set
    // to false.
    accept = false;
    ASSERT_TRUE (app.send (port, datagram ("page-1-midi-2")));
    EXPECT_EQ (app.receive (2000), acknowledgement ("page-1-midi-2", false));
}

TEST_F (ReliableUdpMidiServerTest, WithoutAHandlerEveryCommandIsRejected)
{
    // The handler is replaced while the server is closed. The fresh `open` may bind a different
    // port, hence `getBoundPort()` below instead of `port`.
    server.close();
    server.commandHandler = nullptr;
    juce::String error;
    ASSERT_TRUE (server.open (error));

    ASSERT_TRUE (app.send (server.getBoundPort(), datagram()));
    EXPECT_EQ (app.receive (2000), acknowledgement ("page-1-midi-1", false));
}

TEST_F (ReliableUdpMidiServerTest, DatagramsThatAreNotValidCommandsGetNoAnswer)
{
    // `datagram("e") + longest` is exactly 2047 bytes. One more space makes 2048, which is the
    // oversized case in the list below.
    const std::string longest (2047 - datagram ("e").size(), ' ');

    // Empty, not JSON, a JSON array instead of an object, 66 levels deep (object plus 65 arrays),
    // 2048 bytes and 3000 bytes: none of these may produce a reply or reach the handler.
    for (const auto& bytes : { std::string(), std::string ("not json"), std::string ("[1,2]"),
                               datagram ("e", ",\"x\":" + nested (65)),
                               datagram ("e") + longest + " ",
                               std::string (3000, ' ') })
    {
        SCOPED_TRACE (bytes.substr (0, 60) + " (" + std::to_string (bytes.size()) + " bytes)");
        // The send results are not asserted, because what matters is only that no reply comes
        // back.
        app.send (port, bytes);
    }

    // Answered: the largest datagram that fits, and JSON exactly 64 levels deep.
    ASSERT_TRUE (app.send (port, datagram ("e") + longest));
    EXPECT_EQ (app.receive (2000), acknowledgement ("e", true));

    ASSERT_TRUE (app.send (port, datagram ("deep", ",\"x\":" + nested (63))));
    EXPECT_EQ (app.receive (2000), acknowledgement ("deep", true));

    // Once the two valid acknowledgements have arrived, silence here and exactly two handler calls
    // show that none of the six bad datagrams was answered or forwarded.
    EXPECT_EQ (app.receive (300), std::nullopt);
    EXPECT_EQ (getCommands().size(), 2u);
}

TEST (ReliableUdpMidiDatagram, FieldsAreReadByTheFrameworksConversionsAndChecked)
{
    struct Case
    {
        const char* name;
        std::string json;
        bool valid;
        Action action;
        int channel, number, value;
    };

    // `id160` repeats a two-byte UTF-8 sequence 160 times, and `id161` is 161 ASCII letters. The
    // first passes and the second fails, so the limit counts characters rather than bytes.
    const std::string id160 = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 160).toStdString();
    const std::string id161 = juce::String::repeatedString ("e", 161).toStdString();

    // Worked conversions: "1" and "61" read as numbers, `true` reads as channel 1, 99.9 truncates
    // to 99, and ±1e300 clamp to the int range. Absent channel, number or value become 0. A cc
    // value of 200 is kept, not limited to 127. "MIDI" and "Note" fail because type and action are
    // compared case-sensitively.
    const Case cases[] = {
        { "note", R"({"version":1,"type":"midi","eventId":"a","action":"note","channel":2,"number":60,"value":100})", true, Action::note, 2, 60, 100 },
        { "cc", R"({"version":1,"type":"midi","eventId":"a","action":"cc","channel":1,"number":7,"value":200})", true, Action::cc, 1, 7, 200 },
        { "relative cc", R"({"version":1,"type":"midi","eventId":"a","action":"relative-cc","number":20,"value":-3})", true, Action::relativeCc, 0, 20, -3 },
        { "numbers as text, fractions and true", R"({"version":"1","type":"midi","eventId":"a","action":"note","channel":true,"number":"61","value":99.9})", true, Action::note, 1, 61, 99 },
        { "huge numbers clamp", R"({"version":1,"type":"midi","eventId":"a","action":"cc","number":1e300,"value":-1e300})", true, Action::cc, 0, 2147483647, -2147483647 - 1 },
        { "160-character identifiers", R"({"version":1,"type":"midi","eventId":")" + id160 + R"(","controlId":")" + id160 + R"(","action":"note"})", true, Action::note, 0, 0, 0 },
        { "version 2", R"({"version":2,"type":"midi","eventId":"a","action":"note"})", false, Action::note, 0, 0, 0 },
        { "missing version", R"({"type":"midi","eventId":"a","action":"note"})", false, Action::note, 0, 0, 0 },
        { "other type", R"({"version":1,"type":"MIDI","eventId":"a","action":"note"})", false, Action::note, 0, 0, 0 },
        { "empty event id", R"({"version":1,"type":"midi","eventId":"","action":"note"})", false, Action::note, 0, 0, 0 },
        { "161-character event id", R"({"version":1,"type":"midi","eventId":")" + id161 + R"(","action":"note"})", false, Action::note, 0, 0, 0 },
        { "161-character control id", R"({"version":1,"type":"midi","eventId":"a","controlId":")" + id161 + R"(","action":"note"})", false, Action::note, 0, 0, 0 },
        { "action in capitals", R"({"version":1,"type":"midi","eventId":"a","action":"Note"})", false, Action::note, 0, 0, 0 },
        { "no action", R"({"version":1,"type":"midi","eventId":"a"})", false, Action::note, 0, 0, 0 },
        { "not an object", R"("midi")", false, Action::note, 0, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        corvanta::midi::RemoteMidiCommand command;
        // The parser takes a pointer and a byte length, so the buffer need not be null-terminated.
        ASSERT_EQ (ReliableUdpMidiServer::parseCommandDatagram (c.json.data(), (int) c.json.size(), command), c.valid);

        // Only accepted cases have their fields compared.
        if (! c.valid)
            continue;

        EXPECT_EQ (command.action, c.action);
        EXPECT_EQ (command.channel, c.channel);
        EXPECT_EQ (command.number, c.number);
        EXPECT_EQ (command.value, c.value);
    }
}

TEST (ReliableUdpMidiDatagram, AcknowledgementEscapesEveryControlCharacterTheWayBrowsersAccept)
{
    const auto ack = ReliableUdpMidiServer::makeAcknowledgement (juce::String::fromUTF8 ("bell\x07" "tab\t\"q\""), true);

    EXPECT_EQ (ack, "{\r\n  \"type\": \"midi-ack\",\r\n  \"version\": 1,\r\n  \"eventId\": \"bell\\u0007tab\\t\\\"q\\\"\",\r\n  \"accepted\": true\r\n}");
}

TEST_F (ReliableUdpMidiServerTest, AReadErrorCostsOnlyThatDatagram)
{
    // Some systems report an acknowledgement that could not be delivered (the app had
    // already closed its socket) as an error on the receiver's next wait or read.
    // Asking for such reports here makes this system do the same.
    juce::WaitableEvent appGone (true);
    server.close();
    // The handler holds back the acknowledgement until the sending client has closed. The reply
    // then goes to a port with no socket, and the system refuses it.
    server.commandHandler = [&] (const corvanta::midi::RemoteMidiCommand&, const juce::String&)
    {
        appGone.wait (5000);
        return true;
    };

    juce::String error;
    ASSERT_TRUE (server.open (error));
    port = server.getBoundPort();

    // Finds the server's own descriptor in this process by its bound port, so the error-reporting
    // option can be set directly on it.
    const auto receiverSocket = corvanta::test::findDatagramSocketBoundTo (port);
    ASSERT_GE (receiverSocket, 0);
    const int on = 1, off = 0;
    ASSERT_EQ (::setsockopt (receiverSocket, IPPROTO_IP, IP_RECVERR, &on, sizeof (on)), 0);

    TestUdpClient leavingApp;
    ASSERT_TRUE (leavingApp.send (port, datagram ("lost")));
    leavingApp.close();
    appGone.signal();

    // The refused acknowledgement comes back as an error queued on the receiver's socket;
    // it stays there (and keeps waking the receiver) until the option is switched off.
    pollfd errorPending { receiverSocket, 0, 0 };
    // `events` is 0, yet `poll` still reports `POLLERR`. This confirms that the refused
    // acknowledgement is queued as an error before the option is turned off.
    ASSERT_EQ (::poll (&errorPending, 1, 5000), 1);
    EXPECT_NE (errorPending.revents & POLLERR, 0);
    ::setsockopt (receiverSocket, IPPROTO_IP, IP_RECVERR, &off, sizeof (off));

    // After that error the receiver must still answer the next datagram normally.
    ASSERT_TRUE (app.send (port, datagram ("after")));
    EXPECT_EQ (app.receive (3000), acknowledgement ("after", true));
}

TEST (ReliableUdpMidiServer, APortThatCannotBeBoundIsNamedInTheError)
{
    // An address this machine does not have: binding fails without touching any network.
    ReliableUdpMidiServer server (47112, "192.0.2.1");
    // Preset so the test can show that a failed `open` overwrites the message.
    juce::String error = "stale";

    EXPECT_FALSE (server.open (error));
    EXPECT_EQ (error, "Could not open UDP MIDI port 47112.");
    // A server that never bound reports -1, and `close` is then called on it as well.
    EXPECT_EQ (server.getBoundPort(), -1);
    server.close();
}

TEST_F (ReliableUdpMidiServerTest, ClosedReceiverIsSilentAndOpensAgain)
{
    server.close();
    EXPECT_EQ (server.getBoundPort(), -1);
    // Sent to the port the server had before closing. Nothing may answer within 300 ms.
    app.send (port, datagram ("while closed"));
    EXPECT_EQ (app.receive (300), std::nullopt);

    juce::String error;
    ASSERT_TRUE (server.open (error));
    // Calling `open` on an already open server also returns true.
    ASSERT_TRUE (server.open (error));

    // Uses `getBoundPort()` because reopening may bind a different port than the fixture recorded.
    ASSERT_TRUE (app.send (server.getBoundPort(), datagram ("reopened")));
    EXPECT_EQ (app.receive (2000), acknowledgement ("reopened", true));
}
