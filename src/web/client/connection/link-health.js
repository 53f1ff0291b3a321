// The link's health: whether a press made now reaches the program in time. A phone's Wi-Fi can
// stall without closing anything, in either direction, and whatever the page hands its socket
// then reaches the program all at once when the link is back: a press played seconds late is
// heard by the whole room. So the page plays only over a socket it knows to be live, and both
// directions are watched:
// - program to page: the program sends every socket a heartbeat as soon as it opens and then
//   twice a second. Nothing from it for 1.5 s is a stall (a heartbeat that Wi-Fi holds back by
//   up to a second is not).
// - page to program: each heartbeat says how long ago the program last heard this page
//   (`heardAgo`); 1.5 s or more is a stall too. While no heartbeat comes the page sends its own
//   every 500 ms, so that the program keeps hearing it when only the other direction stalls.
//   Heartbeats that a stall held back arrive together when it ends, and what they say of the
//   page is as old as they are: the page already knew of that stall. So a heartbeat that came
//   much sooner after the one before it than it was sent says nothing of whether the program
//   hears the page now; the next one in its time does.
// - the program's judgement: a heartbeat that says `late` means the program would refuse a
//   press of this page as made too long ago; the page shows that it cannot play in time.
//
// The states and what each allows:
// - connecting: no open socket, or one that has not yet brought a heartbeat (a new socket may
//   have stalled right after it opened). Covered; nothing new is sent.
// - live: plays.
// - stalled, slow: covered; nothing new is sent.
// In every state but live a note-off still goes: it ends what sounds whenever it arrives.
// What this unit does not cover: the hosting app's own USB link, which the Wi-Fi does not carry
// (the page state leaves such a page uncovered), and the page's way back (BridgeAvailability
// replaces a stalled socket once the program answers again).
export const programQuietLimitMs = 1500;
export const unheardLimitMs = 1500;
const ownHeartbeatPeriodMs = 500;
// Half the program's heartbeat period: more than Wi-Fi's ordinary jitter between two heartbeats.
const heldBackHeartbeatMs = 250;

export const linkStates = Object.freeze({ connecting: 'connecting', live: 'live', stalled: 'stalled', slow: 'slow' });

/** Follows the one socket's heartbeats and frames, answers the program's heartbeats and tells each change of state. */
export class LinkHealth {
    constructor({ onChange, send, timers = globalThis, now = () => performance.now() }) {
        Object.assign(this, { onChange, send, timers, now });
        this.state = linkStates.connecting;
        this.socketOpen = false;
        this.heartbeatHeard = false;
        this.quiet = false;
        this.heardAgo = 0;
        this.late = false;
        this.lastFrameAt = -Infinity;
        this.lastHeartbeat = null;
        this.quietTimer = 0;
        this.ownHeartbeatTimer = 0;
    }

    /** A new socket has opened: it plays once its first heartbeat has come. */
    socketOpened() {
        this.clearTimers();
        Object.assign(this, { socketOpen: true, heartbeatHeard: false, quiet: false, heardAgo: 0, late: false, lastHeartbeat: null });
        this.scheduleOwnHeartbeat();
        this.update();
    }

    /** The socket closed, or the page dropped it: connecting until a new one is live. */
    socketGone() {
        this.clearTimers();
        Object.assign(this, { socketOpen: false, heartbeatHeard: false, quiet: false });
        this.update();
    }

    /** Any frame from the program; silence is watched only on a socket that has brought a heartbeat. */
    frame() {
        if (!this.socketOpen)
            return;

        this.lastFrameAt = this.now();

        if (!this.heartbeatHeard)
            return;

        this.timers.clearTimeout(this.quietTimer);
        this.quietTimer = this.timers.setTimeout(() => this.fallQuiet(), programQuietLimitMs);
        this.quiet = false;
        this.update();
    }

    /**
     * The program's heartbeat: answered at once, with its own time echoed so that the program can
     * tell a quick answer from one a stall held back; then what it says of this page is taken.
     */
    heartbeat(message) {
        if (!this.socketOpen)
            return;

        const answer = { action: 'heartbeat', madeAt: this.now() };

        if (typeof message.sentAt === 'number')
            answer.heartbeatSentAt = message.sentAt;

        this.send(JSON.stringify(answer));
        this.heartbeatHeard = true;

        if (!this.wasHeldBack(message))
            this.heardAgo = typeof message.heardAgo === 'number' ? message.heardAgo : 0;

        this.late = message.late === true;
        this.scheduleOwnHeartbeat();
        this.frame();
    }

    /** Whether this heartbeat came in a bunch with the one before it, which a stall held back. */
    wasHeldBack(message) {
        const previous = this.lastHeartbeat;
        const arrivedAt = this.now();

        if (typeof message.sentAt !== 'number')
            return false;

        this.lastHeartbeat = { sentAt: message.sentAt, arrivedAt };
        return previous !== null && (message.sentAt - previous.sentAt) - (arrivedAt - previous.arrivedAt) > heldBackHeartbeatMs;
    }

    /** Live, and the program heard within the quiet limit (true even where timers stood still, as in a hidden page). */
    isLiveNow() {
        return this.state === linkStates.live && this.now() - this.lastFrameAt < programQuietLimitMs;
    }

    currentState() {
        if (!this.socketOpen || !this.heartbeatHeard)
            return linkStates.connecting;

        if (this.quiet || this.heardAgo >= unheardLimitMs)
            return linkStates.stalled;

        return this.late ? linkStates.slow : linkStates.live;
    }

    update() {
        const next = this.currentState();

        if (next === this.state)
            return;

        const previous = this.state;
        this.state = next;
        this.onChange(next, previous);
    }

    fallQuiet() {
        this.quietTimer = 0;
        this.quiet = true;
        this.update();
    }

    scheduleOwnHeartbeat() {
        this.timers.clearTimeout(this.ownHeartbeatTimer);
        this.ownHeartbeatTimer = this.timers.setTimeout(() => {
            this.send(JSON.stringify({ action: 'heartbeat', madeAt: this.now() }));
            this.scheduleOwnHeartbeat();
        }, ownHeartbeatPeriodMs);
    }

    clearTimers() {
        this.timers.clearTimeout(this.quietTimer);
        this.timers.clearTimeout(this.ownHeartbeatTimer);
        this.quietTimer = 0;
        this.ownHeartbeatTimer = 0;
    }
}
