#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace corvanta::web
{
/** What one message or connection change did to the arranger's state. */
struct TomberStateChange
{
    bool browserDataChanged = false;
    bool tempoChanged = false;
    int tempoBpm = 0; // the tempo now stored, whether or not it changed
};

/** One entry of a browser listing, as the arranger reports it. */
struct TomberBrowserItem
{
    juce::String path;
    bool isDirectory = false;
};

/** One of the arranger's file browsers. */
struct TomberBrowserState
{
    juce::String currentDirectory;
    juce::String activePath; // only styles, presets, banks and lyrics have one
    std::vector<TomberBrowserItem> items;
};

/** A copy of everything the client derived from the arranger, taken under its state lock. */
struct TomberApiSnapshot
{
    static constexpr std::array<const char*, 8> browserNames { "styles", "programs", "presets", "banks",
                                                               "songs", "audio", "lyrics", "patterns" };

    bool connected = false;
    bool unavailable = false;
    int tempoBpm = 0;
    juce::uint64 stylesFeedbackRevision = 0;
    juce::StringArray styleMemoryNames, padNames, bankMemoryNames;
    std::array<TomberBrowserState, browserNames.size()> browsers; // in the order of browserNames

    /** The browser of that exact name, or nullptr for a name that is not one of the eight. */
    const TomberBrowserState* findBrowser (const juce::String& name) const;
};

/** A copy of the client's three message logs, oldest entry first. */
struct TomberDebugLogs
{
    juce::StringArray received, browserReceived, sent;
};

/** Keeps one WebSocket link open to the arranger's local programming interface, merges the
    state it sends and makes the folder and activation requests the pages ask for.

    All reading, the heartbeat and the calls of onStateChanged happen on the client's own
    thread; snapshots, logs and requests may be used from any thread.
*/
class TomberApiClient : private juce::Thread
{
public:
    /** The link's time limits and counts. Tests shrink them; the program uses the defaults. */
    struct Timing
    {
        int connectTimeoutMs = 1500;
        int handshakeByteTimeoutMs = 1500;
        int frameWaitMs = 250; // also the step of every wait, so that a stop request is seen soon
        int exactReadTimeoutMs = 5000;
        int writeTimeoutMs = 1000; // for the whole of one frame
        int heartbeatPeriodMs = 3000;
        int missedHeartbeatsToDrop = 3;
        int pauseAfterFailureMs = 1200;
        int failuresBeforeUnavailable = 3;
        int shortLinkMs = 1000; // a link that ends sooner is followed by the pause too
        int stopTimeoutMs = 2500;
        int replyWaitMs = 1200; // for the arranger to show a requested change
    };

    struct Options
    {
        juce::String host { "127.0.0.1" };
        int port = 7977;
        Timing timing;
    };

    /** The outcome of reading one frame. */
    enum class FrameResult
    {
        nothing = 0,    // nothing arrived within the frame wait
        text = 1,       // a text message was read
        pong = 2,       // a pong arrived
        otherFrame = 3, // a ping answered, a continuation, binary or reserved frame dropped
        failed = 4      // failure or close: the link must be dropped
    };

    static constexpr const char* handshakeKey = "Q29ydmFudGFCcmlkZ2VXUw==";
    static constexpr const char* heartbeatPayload = "corvanta-heartbeat";
    static constexpr size_t largestPayload = 262144;
    static constexpr size_t largestControlPayload = 125;
    static constexpr int largestHandshakeReply = 8192;
    static constexpr int deepestMessage = 512;
    static constexpr int longestLogEntry = 32768;
    static constexpr int logEntriesKept = 200;

    TomberApiClient();
    explicit TomberApiClient (const Options& options);
    ~TomberApiClient() override;

    /** Called on the client's thread, outside its locks, when browser data, the tempo or the
        connection flags changed. Set it before start(). */
    std::function<void (const TomberStateChange&)> onStateChanged;

    /** Starts the client's thread unless it already runs. */
    void start();

    /** Ends the thread, closes the link and clears both flags without calling onStateChanged.
        The tree, browsers, names, tempo, revision and logs are kept. */
    void stop();

    bool isRunning() const { return isThreadRunning(); }

    TomberApiSnapshot getSnapshot() const;
    TomberDebugLogs getDebugLogs() const;
    void clearDebugLogs();

    /** Asks the arranger to open a folder in a browser; true when the request was written whole. */
    bool setBrowserPath (const juce::String& browser, const juce::String& path);

    /** Asks the arranger to activate a file of styles, presets, banks or lyrics; true when the
        request was written whole. */
    bool activateFile (const juce::String& browser, const juce::String& path);

    /** Waits until the browser shows exactly that directory; about 1.2 s at most. */
    bool waitForDirectory (const juce::String& browser, const juce::String& path);

    /** Waits until the styles feedback revision exceeds the given one; about 1.2 s at most. */
    bool waitForStylesRevisionAbove (juce::uint64 revision);

    /** How many connection attempts have ended so far, failed or after a link: each one is
        followed by the pause or by the next attempt. */
    int getAttemptCount() const { return attemptCount; }

    /** Sends one text message on the open link; false, with nothing written, when there is no
        open link or the text's UTF-8 form is longer than largestPayload. */
    bool sendText (const juce::String& text);

    /** Merges one message from the arranger into the state. The client's thread calls it for
        every non-empty text message. */
    void handleMessage (const juce::String& text);

    /** The node name under the resources node for a browser that can activate a file
        ("styles" gives "style"), or an empty text. */
    static juce::String singularBrowserName (const juce::String& browser);

private:
    static juce::String makeHandshakeRequest (const juce::String& host, int port);

    void run() override;
    bool performHandshake();
    void runConnectedPhase();
    FrameResult readFrame (juce::String& text);
    bool readExact (void* buffer, size_t count);
    bool sendFrame (juce::uint8 opcode, const void* data, size_t size, juce::uint64 generation);
    bool writeWithinTime (const void* data, size_t size);
    bool sendHeartbeat();
    bool waitForState (const std::function<bool()>& reached);
    bool sendRequest (const juce::String& text, juce::uint64 generation);
    /** Sends the request that sets a value two nodes below an outer node, which is found in
        the state tree while the tree is held. False when the link is down or a node is missing. */
    bool sendPathRequest (const std::function<juce::var (const juce::var&)>& findOuterNode, const juce::String& middleName,
                          const juce::String& innerName, const juce::String& path);
    static juce::String makePathRequest (const juce::var& outerNode, const juce::String& middleName,
                                         const juce::String& innerName, const juce::String& path);

    void openLink();
    void closeLink();
    bool isLinkOpen (juce::uint64 generation) const;
    bool getOpenLink (juce::uint64& generation) const;
    void pause (int milliseconds);

    void setConnectionState (bool newConnected, bool newUnavailable);
    void updateTempo();
    void rebuildBrowserData();
    TomberBrowserState parseBrowser (const juce::String& browser) const;
    TomberBrowserState* findBrowser (const juce::String& browser);
    static void appendDebugLog (juce::StringArray& log, const juce::String& text);

    const Options options;

    juce::CriticalSection stateLock;
    juce::CriticalSection sendLock;

    // Only the client's thread connects, reads and closes the socket. Other threads write
    // to it under sendLock, and only while linkOpen holds for the link generation they saw.
    juce::StreamingSocket socket;
    bool linkOpen = false;
    juce::uint64 linkGeneration = 0;
    juce::uint64 threadLinkGeneration = 0; // the client thread's own link, read only there

    juce::var stateTree;
    bool connected = false;
    bool unavailable = false;
    int tempoBpm = 0;
    juce::uint64 stylesFeedbackRevision = 0;
    juce::StringArray styleMemoryNames, padNames, bankMemoryNames;
    std::array<TomberBrowserState, TomberApiSnapshot::browserNames.size()> browsers;
    juce::StringArray received, browserReceived, sent;

    // Wakes the threads that wait for the arranger to show a change; counts handled messages.
    std::mutex messageLock;
    std::condition_variable messageHandled;
    juce::uint64 messagesHandled = 0;

    std::atomic<int> attemptCount { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TomberApiClient)
};
} // namespace corvanta::web
