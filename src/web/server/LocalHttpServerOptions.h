#pragma once

#include "platform/SocketIo.h"

#include <juce_core/juce_core.h>

namespace corvanta::web
{
/** Where the HTTP server listens and the limits that keep a hostile or vanished device
    from holding its threads or locking other devices out.
*/
struct LocalHttpServerOptions
{
    int port = 47111;
    juce::String bindAddress;                 // empty: every local address
    int maximumConnections = 64;              // further connections are closed at once
    int maximumSessions = 32;                 // further upgrades get a 503 reply
    int maximumConnectionsPerAddress = 16;    // further connections from one device get a 503 reply
    int maximumSessionsPerAddress = 8;        // further upgrades from one device get a 503 reply
    int requestTimeoutMilliseconds = 10000;   // a request must arrive in full within this
    int frameTimeoutMilliseconds = 10000;     // the rest of a WebSocket frame after its first byte
    int replyTimeoutMilliseconds = 10000;     // sending one plain reply or the upgrade's answer
    int frameWriteTimeoutMilliseconds = 10000; // sending one WebSocket frame, text or control
    int drainMilliseconds = 1000;             // reading what a cut request still sends, after the reply
    int stopWaitMilliseconds = 1000;          // how long stop waits for connection threads to end
    int pingAnswerMilliseconds = 3000;        // a device at its limit: its sessions that do not answer a ping in this time are ended;
                                              // a watched session whose page sends nothing for this long is ended
    juce::String announcedHostName;           // the name announced on the network; accepted as Host
    juce::StringArray nullOriginPostPaths;    // POST paths also open to a page opened from a file ("Origin: null")
    platform::KeepAliveTimes keepAlive;       // a phone that left the network is dropped within a minute
};
} // namespace corvanta::web
