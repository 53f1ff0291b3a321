#pragma once

#include "BridgeReply.h"
#include "CommandAgeRule.h"
#include "HostingAppSessions.h"
#include "PageHeartbeat.h"
#include "midi/RemoteMidiCommandRouter.h"
#include "web/server/HttpRequest.h"
#include "web/server/LocalHttpServer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvanta::web
{
/** The commands from pages and hosting apps: WebSocket messages, POST /api/relative-cc and UDP
    datagrams. Each becomes one RemoteMidiCommand for the router, sent while the owner allows
    remote MIDI; while it does not, only the end of a note that began before goes out.
    Runs on connection threads and the UDP receiver's thread at once; its one lock guards only
    the table of the sessions' age rules, for a look-up.

    A page's command that carries the page's stamp and reached the program too late to be played
    (CommandAgeRule) sends nothing but the end of a note that sounds, and is answered as a
    success: after a stall the page would otherwise get an error for each press it made in it.
    The REST route carries no stamp, and is played as it comes.

    A hosting app's datagrams carry no stamp either, and the app's are not ours to change: they
    are judged by what the program hears of the app's page. When the sessions that announced a
    hosting app from the datagram's address are open and none of them delivered a frame within
    CommandAgeRule::lateAfterMilliseconds (a page answers the heartbeat twice a second, and
    speaks on its own when no heartbeat comes), the link that carries both has stalled, and the
    datagram is late as a page's late command is: it ends a sounding note and starts nothing,
    its event counts as handled, and it is acknowledged. An address with no such session open (a
    plain UDP sender) is played as it comes.

    Each session's heard time (its newest frame, of any kind of text) and whether its presses
    are refused as late are told to the page in the heartbeat (getLinkHealth), so that a page
    sees a stall of what it sends, and a refusal, as it sees a stall of what it receives; and so
    are the number of the page's newest heartbeat the session delivered and how many of its
    commands were refused as late, by which the page knows what the program has received and
    played (PageHeartbeat).

    A frame that a stall held back (its stamp is late) does not count as hearing from the page
    for the router: after a stall the old socket's frames arrive in a burst, and a lift on the
    page's new socket must still end what the old one holds (RemoteMidiCommandRouter::hearFrom).

    The notes a page's session starts are kept for that session, and ended when the session
    ends; its control changes are positions, and nothing ends them. A hosting app sends
    datagrams that carry no session, and falls back to its WebSocket with the same event: so the
    sessions that announced a hosting app and the datagrams from the same address share one
    record, from the address's first datagram on, which ends with the last of those sessions, or
    a few seconds after its last datagram when no session has joined it.
*/
class MidiCommandHandler
{
public:
    /** Everything given must outlive the handler; isRemoteMidiAllowed must be set. The clock is
        the sessions' age rules' (CommandAgeRule) and their heard times'. */
    MidiCommandHandler (midi::RemoteMidiCommandRouter& router,
                        const std::function<bool()>& isRemoteMidiAllowed,
                        HostingAppSessions& hostingApps,
                        CommandAgeRule::Clock ageClock = {});

    /** A page's session opened from that address (dotted IPv4 text). */
    void handleWebSocketOpened (LocalHttpServer::SessionId session, const juce::String& peerAddress);

    /** The session's link now, for its heartbeat; a session not (or no longer) known was heard
        just now, is not late and has delivered nothing, as one that is opening. Any thread. */
    PageHeartbeat::Link getLinkHealth (LocalHttpServer::SessionId session);

    /** A page's session ended, however it ended: what it leaves held is released. */
    void handleWebSocketClosed (LocalHttpServer::SessionId session);

    /** The sessions whose record holds a note or pedal now, a hosting-app group's included, for
        the server to watch: one whose page has vanished then ends soon, and its notes with it.
        The keys of address groups come with them; they name no session. */
    std::vector<LocalHttpServer::SessionId> findSessionsHoldingNotes();

    /** The reply for the page's session; empty when the page need not be sent anything. */
    juce::String handleWebSocketMessage (LocalHttpServer::SessionId session, const juce::String& text);

    /** POST /api/relative-cc: 200 when the command went out (or was a repeat), 400 otherwise. */
    BridgeReply handleRelativeControlChange (const HttpRequest& request);

    /** A hosting app's datagram, already read and checked, from that address: true when
        accepted (sent, a repeat, or handled as late). */
    bool handleUdpCommand (const midi::RemoteMidiCommand& command, const juce::String& senderAddress);

    /** The record that the hosting-app sessions and the datagrams of one address share; none
        for text that is not an IPv4 address. */
    static midi::RemoteMidiCommandRouter::NoteOwner getAddressGroup (const juce::String& address);

private:
    using NoteOwner = midi::RemoteMidiCommandRouter::NoteOwner;

    /** What the program keeps of one page's session besides its notes. */
    struct PageSession
    {
        PageSession (NoteOwner group, double openedAt)
            : addressGroup (group), heardAt (openedAt) {}

        const NoteOwner addressGroup;
        CommandAgeRule ageRule;               // its session's connection thread only
        std::atomic<double> heardAt;          // written there, read by the heartbeat and datagrams
        std::atomic<juce::int64> heardBeat { 0 }; // written there, read by the heartbeat
        std::atomic<juce::uint32> refused { 0 };  // counted there and on the datagrams' thread
        std::atomic<bool> isHostingApp { false };
    };

    BridgeReply route (const midi::RemoteMidiCommand& command, NoteOwner owner);
    static BridgeReply replyFor (midi::RemoteMidiCommandRouter::Result result, const juce::String& error);
    midi::RemoteMidiCommandRouter::Result send (const midi::RemoteMidiCommand& command, NoteOwner owner, bool isLate, juce::String& error);

    /** The session's record; null for one that was never opened or has closed. */
    PageSession* findSession (LocalHttpServer::SessionId session);

    /** Whether the address group has a hosting app's session open and none of them was heard
        lately: its datagrams then come over a link that has stalled. */
    bool isGroupSilent (NoteOwner group);

    /** A datagram of the group was refused as late: each of its hosting app's sessions counts it. */
    void countRefusedDatagram (NoteOwner group);

    midi::RemoteMidiCommandRouter& router;
    const std::function<bool()>& isRemoteMidiAllowed;
    HostingAppSessions& hostingApps;
    const CommandAgeRule::Clock ageClock;

    // Each record's rule is used only on its session's connection thread, outside the lock; a
    // record is erased on that thread too (or once its thread has gone, in the server's stop),
    // so the other threads read its atomics under the lock only.
    std::mutex sessionsLock;
    std::unordered_map<LocalHttpServer::SessionId, std::unique_ptr<PageSession>> sessions;
};
} // namespace corvanta::web
