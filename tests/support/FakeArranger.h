#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace corvanta::test
{
/** A stand-in for the arranger's local programming interface: a WebSocket server on
    127.0.0.1 (an ephemeral port) that serves one client link at a time.

    It records every upgrade request and every frame the client sends, answers the upgrade
    with 101 or with whatever a test asks for, answers pings unless told not to, and sends
    whatever text, control or malformed frame a test hands it. In echo mode it sends every
    text message it receives straight back, as an arranger that honours a request reports
    the change as an update of the same shape.

    Its own thread accepts, reads and closes; tests write from their thread.
*/
class FakeArranger : private juce::Thread
{
public:
    /** How the length of a frame is written. */
    enum class LengthForm
    {
        shortest,
        sixteenBit,
        sixtyFourBit
    };

    struct FrameShape
    {
        bool fin = true;
        bool masked = false;
        LengthForm lengthForm = LengthForm::shortest;
        juce::uint64 declaredLength = 0; // used instead of the payload's size when useDeclaredLength is set
        bool useDeclaredLength = false;
    };

    struct ReceivedFrame
    {
        int connection = 0; // index into the connections, from 0
        bool fin = false;
        int opcode = 0;
        bool masked = false;
        juce::uint32 maskingKey = 0;
        juce::MemoryBlock payload; // unmasked
        juce::MemoryBlock wireBytes; // the frame exactly as it arrived
        double receivedAtMs = 0.0;

        juce::String getText() const { return payload.toString(); }
    };

    struct Connection
    {
        juce::MemoryBlock upgradeRequest; // up to and including the blank line
        double acceptedAtMs = 0.0;
        double repliedAtMs = 0.0; // when the handshake reply went out; 0 when none did
        double closedAtMs = 0.0;  // when the link ended; 0 while it is open
    };

    static constexpr int opcodeText = 0x1;
    static constexpr int opcodeBinary = 0x2;
    static constexpr int opcodeClose = 0x8;
    static constexpr int opcodePing = 0x9;
    static constexpr int opcodePong = 0xa;

    /** Starts listening on 127.0.0.1 at an ephemeral port. */
    FakeArranger();
    ~FakeArranger() override;

    int getPort() const { return port; }

    /** Closes the listening socket, so that connections are refused; an open link stays. */
    void stopListening();

    /** Listens again on the same port. */
    bool startListening();

    /** The reply the client gets to its upgrade request, sent in one write; it may carry
        frame bytes behind the blank line. With closeAfterReply the link is cut right after. */
    void setHandshakeReply (const juce::MemoryBlock& reply, bool closeAfterReply = false);
    void setHandshakeReply (const juce::String& reply, bool closeAfterReply = false);

    /** Reads the upgrade request and answers nothing. */
    void setSilentHandshake();

    /** The normal "101 Switching Protocols" reply again. */
    void useSwitchingProtocolsReply();

    static juce::MemoryBlock makeSwitchingProtocolsReply();

    /** Text messages sent right after each successful handshake reply, such as a whole tree. */
    void setMessagesOnConnect (const juce::StringArray& messages);

    void setAnswerPings (bool shouldAnswer);
    void setEchoRequests (bool shouldEcho);

    /** Writes to the current link; false when there is none or the write failed. */
    bool sendText (const juce::String& text);
    bool sendFrame (int opcode, const juce::MemoryBlock& payload);
    bool sendFrame (int opcode, const juce::MemoryBlock& payload, const FrameShape& shape);
    bool sendRaw (const juce::MemoryBlock& bytes);
    bool sendPing (const juce::MemoryBlock& payload = {});
    bool sendPong (const juce::MemoryBlock& payload = {});
    bool sendClose();

    /** Ends the current link without a close frame. */
    void dropConnection();

    static juce::MemoryBlock encodeFrame (int opcode, const juce::MemoryBlock& payload);
    static juce::MemoryBlock encodeFrame (int opcode, const juce::MemoryBlock& payload, const FrameShape& shape);

    int getConnectionCount() const;
    Connection getConnection (int index) const;
    bool hasOpenConnection() const;

    std::vector<ReceivedFrame> getFrames() const;
    std::vector<ReceivedFrame> getFrames (int opcode, int connection = -1) const;

    /** Polls until the condition holds; false when the time ran out first. */
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs);

    bool waitForConnectionCount (int count, int timeoutMs);
    bool waitForClose (int connection, int timeoutMs);
    bool waitForFrameCount (int opcode, int count, int timeoutMs, int connection = -1);

private:
    struct Link;

    void run() override;
    void perform (std::function<void()> job);
    void runPendingJobs();
    void acceptConnection();
    void readFromLink();
    void handleRequestBytes();
    void handleFrameBytes();
    void handleFrame (ReceivedFrame frame);
    void closeLink();
    bool writeToLink (const void* data, size_t size);

    int port = 0;
    juce::WaitableEvent serving;

    mutable juce::CriticalSection jobLock;
    std::deque<std::function<void()>> jobs;

    juce::StreamingSocket listener; // only the fake's thread touches it after construction

    mutable juce::CriticalSection linkLock; // guards link (writes happen from any thread)
    std::unique_ptr<Link> link;

    mutable juce::CriticalSection recordLock;
    std::vector<Connection> connections;
    std::vector<ReceivedFrame> frames;
    juce::MemoryBlock handshakeReply;
    bool closeAfterHandshakeReply = false;
    bool silentHandshake = false;
    juce::StringArray messagesOnConnect;
    bool answerPings = true;
    bool echoRequests = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FakeArranger)
};
} // namespace corvanta::test
