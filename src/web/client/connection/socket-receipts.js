/**
 * What the program has received, and played, of what the page sent over its socket.
 *
 * The page numbers its own heartbeats on each socket (LinkHealth), and each of the program's
 * heartbeats names the newest of them that its session delivered (`heardBeat`) and counts the
 * page's commands it refused as late (`refused`). A socket keeps the order of what is sent on it,
 * so whatever the page sent before the named heartbeat has been received. A command received is
 * known played when the count has not grown since the page last heard it before sending the
 * command: had the command been refused, the count would say so. The rule is careful the other
 * way: a command received while another of the page's commands was refused counts as not played,
 * though it may have been (the count does not say which).
 *
 * A receipt waits for one thing sent: onReceived(played) when the program has it, or
 * onLost(dropped) when its socket went before: closed (the program has ended that session), or
 * dropped by the page itself (a stalled socket it replaced, whose session the program may not
 * have ended yet). What this does not cover: the hosting app's datagrams carry no heartbeat, so a
 * datagram's receipt starts at its acknowledgement (UdpMidiPath), and the count it is judged by is
 * the one the page knew when it sent the datagram.
 */
export class SocketReceipts {
    constructor() {
        // Counts the sockets, so that a receipt made on one is never settled by another's heartbeat.
        this.socket = 0;
        this.socketOpen = false;
        this.beatsSent = 0;
        // A session starts with none refused.
        this.refusedKnown = 0;
        this.awaiting = [];
    }

    /** A new socket has opened: nothing sent on it yet. */
    socketOpened() {
        this.socket += 1;
        this.socketOpen = true;
        this.beatsSent = 0;
        this.refusedKnown = 0;
    }

    /** The socket closed (dropped false) or the page dropped it: what waited on it is lost. */
    socketGone(dropped) {
        const lost = this.awaiting;
        this.awaiting = [];
        this.socketOpen = false;

        for (const { receipt } of lost)
            receipt.onLost(dropped);
    }

    /** The page sent its heartbeat with that number on the current socket. */
    beatSent(beat) {
        this.beatsSent = beat;
    }

    /** The program's heartbeat on the current socket: the page's newest heartbeat it has, and its count of refusals. */
    heard(heardBeat, refused) {
        // An older program counts nothing, and is taken at its word as before.
        const count = typeof refused === 'number' ? refused : null;
        const settled = this.awaiting.filter((waiting) => waiting.afterBeat < heardBeat);
        this.awaiting = this.awaiting.filter((waiting) => waiting.afterBeat >= heardBeat);

        if (count !== null)
            this.refusedKnown = count;

        for (const { receipt } of settled)
            receipt.onReceived(count === null || count === receipt.refusedKnown);
    }

    /** A receipt for something about to be sent, judged by the refusals the page knows of now. */
    receipt({ onReceived = () => {}, onLost = () => {} }) {
        return { onReceived, onLost, socket: this.socket, refusedKnown: this.refusedKnown };
    }

    /**
     * The receipt's command has just gone out on the current socket (or been acknowledged as a
     * datagram). A receipt made while another socket was current is lost at once: the refusals
     * it knew of were that socket's.
     */
    track(receipt) {
        if (!this.socketOpen || receipt.socket !== this.socket) {
            receipt.onLost(false);
            return;
        }

        this.awaiting.push({ receipt, afterBeat: this.beatsSent });
    }
}
