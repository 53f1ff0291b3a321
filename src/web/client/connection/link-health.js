// The link's health: whether a press made now reaches the program in time. A phone's Wi-Fi can
// stall without closing anything, in either direction, and whatever the page hands its socket
// then reaches the program all at once when the link is back: a press played seconds late is
// heard by the whole room. So the page plays only over a socket it knows to be live, and both
// directions are watched:
// - program to page: the program sends every socket a heartbeat as soon as it opens and then
//   twice a second. A socket from which nothing came for 1.5 s is stalled, whether or not it has
//   brought its first heartbeat, and whether or not it has even opened (a heartbeat that Wi-Fi
//   holds back by up to a second is no stall).
// - page to program: each heartbeat says how long ago the program last heard this page
//   (`heardAgo`); 1.5 s or more is a stall too. The page answers each heartbeat at once, and
//   while none comes it sends its own every 500 ms, so that the program keeps hearing it when
//   only the other direction stalls. Each of these is numbered on its socket (`beat`), and each
//   heartbeat names the newest the program has (`heardBeat`; the upgrade request is 0).
// - the program's judgement: a heartbeat that says `late` means the program would refuse a
//   press of this page made now as made too long ago; the page shows that it cannot play in time.
//
// What a heartbeat says is only as fresh as the page's heartbeat it names. So the moment the page
// sees the link stop being live (a new socket, silence, or the program's word), only a heartbeat
// that names one of the page's heartbeats sent after that moment counts from then on: it shows
// that the program hears the page now, whatever a stall held back in either direction. Those a
// stall held back, which arrive in a bunch when it ends, name older ones and decide nothing,
// neither `heardAgo` nor `late`. A new socket counts from its upgrade request, which the
// program's first heartbeat names.
//
// The states and what each allows:
// - connecting: no socket, or a new one whose program has not yet been heard to hear it.
//   Covered; nothing new is sent.
// - live: plays.
// - stalled, slow: covered; nothing new is sent.
// In every state but live a note-off still goes: it ends what sounds whenever it arrives.
// What this unit does not cover: the hosting app's own USB link, which the Wi-Fi does not carry
// (the page state leaves such a page uncovered), and the page's way back (BridgeAvailability
// replaces a stalled socket once the program answers again). Time since the program was last
// heard is read from the wall clock, which runs on while a phone sleeps; the page's stamps
// (`madeAt`) stay on its steady clock, as its commands' do.
export const programQuietLimitMs = 1500;
export const unheardLimitMs = 1500;
const ownHeartbeatPeriodMs = 500;

export const linkStates = Object.freeze({ connecting: 'connecting', live: 'live', stalled: 'stalled', slow: 'slow' });

const sockets = Object.freeze({ none: 'none', opening: 'opening', open: 'open' });

/**
 * Follows the one socket's heartbeats and frames, answers the program's heartbeats, numbers the
 * page's own, and tells each change of state. What the program has received is told to the
 * receipts (SocketReceipts), when given.
 */
export class LinkHealth {
    constructor({ onChange, send, receipts = null, timers = globalThis, now = () => performance.now(), wallNow = () => Date.now() }) {
        Object.assign(this, { onChange, send, receipts, timers, now, wallNow });
        this.state = linkStates.connecting;
        this.socket = sockets.none;
        this.quiet = false;
        this.beatsSent = 0;
        // The oldest of the page's heartbeats that a heartbeat must name for its word to count,
        // whether it has come yet, and what the page shows until it has.
        this.mark = 0;
        this.heardSinceMark = false;
        this.waitingAs = linkStates.connecting;
        // The word of the newest heartbeat that counted.
        this.heardAgo = 0;
        this.late = false;
        this.lastFrameAt = -Infinity;
        // When the quiet watch last started over, on the steady clock its timer runs on.
        this.quietSince = 0;
        this.quietTimer = 0;
        this.ownHeartbeatTimer = 0;
    }

    /** A new socket is being opened: stalled if it neither opens nor brings anything for 1.5 s. */
    socketOpening() {
        this.clearTimers();
        Object.assign(this, { socket: sockets.opening, quiet: false, heardSinceMark: false, waitingAs: linkStates.connecting });
        this.watchQuiet();
        this.update();
    }

    /** The new socket has opened (the program's upgrade answer): it plays once a heartbeat names its upgrade request or later. */
    socketOpened() {
        this.clearTimers();
        Object.assign(this, { socket: sockets.open, quiet: false, beatsSent: 0, mark: 0, heardSinceMark: false, waitingAs: linkStates.connecting, heardAgo: 0, late: false });

        if (this.receipts !== null)
            this.receipts.socketOpened();

        this.scheduleOwnHeartbeat();
        this.frame();
    }

    /** The socket closed, or the page dropped it (dropped): connecting until a new one is live. */
    socketGone(dropped = false) {
        const wasOpen = this.socket === sockets.open;
        this.clearTimers();
        Object.assign(this, { socket: sockets.none, quiet: false, heardSinceMark: false, waitingAs: linkStates.connecting });

        if (wasOpen && this.receipts !== null)
            this.receipts.socketGone(dropped);

        this.update();
    }

    /** Any frame from the program on the open socket. */
    frame() {
        if (this.socket !== sockets.open)
            return;

        this.lastFrameAt = this.wallNow();
        this.quiet = false;
        this.watchQuiet();
        this.update();
    }

    /**
     * The program's heartbeat: answered at once, with its own time echoed so that the program can
     * tell a quick answer from one a stall held back; then what it says of this page is taken, if
     * it names a heartbeat of the page's sent since the page last saw the link stop being live.
     */
    heartbeat(message) {
        if (this.socket !== sockets.open)
            return;

        this.sendBeat(typeof message.sentAt === 'number' ? { heartbeatSentAt: message.sentAt } : {});
        // An older program names nothing: its word is taken, as it always was.
        const heardBeat = typeof message.heardBeat === 'number' ? message.heardBeat : this.beatsSent;

        if (heardBeat >= this.mark) {
            this.heardSinceMark = true;
            this.heardAgo = typeof message.heardAgo === 'number' ? message.heardAgo : 0;
            this.late = message.late === true;
        }

        if (this.receipts !== null)
            this.receipts.heard(heardBeat, message.refused);

        this.scheduleOwnHeartbeat();
        this.frame();
    }

    /** Live, and the program heard within the quiet limit by the wall clock (true even where timers stood still, as in a hidden page or a phone that slept). */
    isLiveNow() {
        return this.state === linkStates.live && this.wallNow() - this.lastFrameAt < programQuietLimitMs;
    }

    currentState() {
        if (this.quiet)
            return linkStates.stalled;

        if (this.socket !== sockets.open)
            return linkStates.connecting;

        if (!this.heardSinceMark)
            return this.waitingAs;

        if (this.heardAgo >= unheardLimitMs)
            return linkStates.stalled;

        return this.late ? linkStates.slow : linkStates.live;
    }

    update() {
        const next = this.currentState();

        if (next === this.state)
            return;

        // The program's word that took the link off live is as old as the change: from now on
        // only a heartbeat naming one of the page's sent after it counts.
        if (next !== linkStates.live && this.heardSinceMark)
            this.moveMark(next);

        const previous = this.state;
        this.state = next;
        this.onChange(next, previous);
    }

    moveMark(waitingAs) {
        Object.assign(this, { mark: this.beatsSent + 1, heardSinceMark: false, waitingAs });
    }

    /**
     * Starts the quiet limit over. A burst of frames must cost no timer each: the armed timer is
     * left alone, and when it fires it waits out whatever is left since the latest start.
     */
    watchQuiet() {
        this.quietSince = this.now();

        if (this.quietTimer === 0)
            this.quietTimer = this.timers.setTimeout(() => this.quietTimerFired(), programQuietLimitMs);
    }

    quietTimerFired() {
        const left = this.quietSince + programQuietLimitMs - this.now();
        this.quietTimer = 0;

        if (left > 0)
            this.quietTimer = this.timers.setTimeout(() => this.quietTimerFired(), left);
        else
            this.fallQuiet();
    }

    fallQuiet() {
        this.quiet = true;
        this.moveMark(linkStates.stalled);
        this.update();
    }

    /** Sends the page's next numbered heartbeat, with what is given (the answered heartbeat's time). */
    sendBeat(fields) {
        const beat = this.beatsSent + 1;

        if (!this.send(JSON.stringify(Object.assign({ action: 'heartbeat', madeAt: this.now() }, fields, { beat }))))
            return;

        this.beatsSent = beat;

        if (this.receipts !== null)
            this.receipts.beatSent(beat);
    }

    scheduleOwnHeartbeat() {
        this.timers.clearTimeout(this.ownHeartbeatTimer);
        this.ownHeartbeatTimer = this.timers.setTimeout(() => {
            this.sendBeat({});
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
