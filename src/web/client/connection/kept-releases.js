import { midiLaneKey } from './udp-midi-path.js';

/**
 * The page's two ways out for a remote command, the WebSocket and the hosting app's datagrams,
 * and the note-offs that must reach the program on a later socket, kept for the next one.
 *
 * Which note-offs are kept follows from what the program does: it ends, for each page session
 * (one WebSocket), the notes that session started and left on, when the session ends, however
 * it ends; a hosting app's datagrams count to its sessions. So:
 * - A note whose note-on left the page over a socket that then closed (the program ends that
 *   session at once when the connection is closed or reset) is ended by the program: its
 *   note-off that finds no open socket is not kept, since on a later socket it would reach the
 *   output a second time.
 * - A note whose note-on left over a socket that the page then dropped itself (a stalled socket
 *   it replaced) may sound on for seconds: the program learns of that session's end only when
 *   the stalled link passes again or its pings go unanswered. So its note-off goes out on the
 *   page's current socket, or is kept for the next one; and a note-off that went out on a socket
 *   the page dropped before the program was known to have it (SocketReceipts) is kept too. On the
 *   new socket the program ends the old session's press at once (RemoteMidiCommandRouter).
 * - A note whose note-on left as a datagram while no socket was open belongs to no session: its
 *   note-off ends it, or the program does once nothing came from this device for 3 s and no
 *   session of it has registered. That note-off, when it finds no open socket, is kept with its own
 *   event identifier (a datagram of it that arrived late is then not sent twice) and goes out
 *   first when the next socket opens, once.
 * - A note whose note-on never left the page does not sound, and a note-on whose moment has
 *   passed is never sent later: nothing is kept for it.
 * - A note-off that finds a socket open goes out on it, whichever socket carried the note-on.
 * - A later message of the same note that leaves the page takes the place of a kept note-off.
 * A kept note-off keeps its event identifier: where the first copy did reach the program, the
 * second is a repeat and sends nothing.
 */
export class KeptReleases {
    constructor({ sendText, sendDatagram, isSocketOpen, receipts }) {
        Object.assign(this, { sendText, sendDatagram, isSocketOpen, receipts });
        // The notes whose end the program may not learn of from the socket that started them, by
        // their lane: how the latest note-on left ('socket', or 'datagram' with no socket open),
        // its event identifier, whether the socket it left on was dropped by the page, whether
        // its note-off is on its way over a socket, and its kept note-off (null while none is kept).
        this.notes = new Map();
    }

    /**
     * Sends over the open socket; false when none is open, and then a note-off is kept if the
     * rule says so. The receipt, if given, waits for the program's word (SocketReceipts), or is
     * lost at once.
     */
    sendOverSocket(message, receipt = null) {
        if (!this.isSocketOpen()) {
            this.keepIfOwed(message);

            if (receipt !== null)
                receipt.onLost(false);

            return false;
        }

        this.sendText(JSON.stringify(message));
        this.noteLeft(message, true);

        if (receipt !== null)
            this.receipts.track(receipt);

        return true;
    }

    /** Hands a command to the hosting app as a datagram; true when the app sent it. */
    sendAsDatagram(message) {
        if (!this.sendDatagram(message))
            return false;

        this.noteLeft(message, false);
        return true;
    }

    /** The next socket has opened: the kept note-offs go out before anything else. */
    sendKept() {
        const kept = Array.from(this.notes.values()).filter((note) => note.keptRelease !== null);

        for (const note of kept)
            this.sendOverSocket(note.keptRelease);
    }

    /**
     * The socket closed (dropped false: the program ends its session's notes) or the page
     * dropped it: a note pressed on it is owed a note-off on a later socket, once one has left
     * for it or as soon as one does. Note-offs on their way over it are its receipts' (noteLeft).
     */
    socketGone(dropped) {
        for (const [key, note] of this.notes) {
            if (note.via !== 'socket' || note.pressSocketDropped)
                continue;

            if (dropped)
                note.pressSocketDropped = true;
            else if (!note.releasing)
                this.notes.delete(key);
        }
    }

    keepIfOwed(message) {
        if (message.action !== 'note' || message.pressed === true)
            return;

        const note = this.notes.get(midiLaneKey(message));

        if (note !== undefined && (note.via === 'datagram' || note.pressSocketDropped))
            note.keptRelease = message;
    }

    noteLeft(message, overSocket) {
        if (message.action !== 'note')
            return;

        const key = midiLaneKey(message);
        const note = this.notes.get(key);

        if (message.pressed !== true) {
            if (note === undefined)
                return;

            note.keptRelease = null;

            // As a datagram it may still be lost, and its fallback kept; over a socket it is
            // done once the program has it, and owed again if the page drops that socket first.
            if (overSocket)
                this.awaitRelease(key, note, message);

            return;
        }

        // A second copy of one note-on (the fallback of its datagram) changes nothing: the
        // first copy may have reached the program with no session.
        if (note !== undefined && note.noteOnEventId === message.eventId)
            return;

        // A datagram while a socket is open counts to the app's sessions, which end it.
        if (!overSocket && this.isSocketOpen()) {
            this.notes.delete(key);
            return;
        }

        this.notes.set(key, { via: overSocket ? 'socket' : 'datagram', noteOnEventId: message.eventId, pressSocketDropped: false, releasing: false, keptRelease: null });
    }

    awaitRelease(key, note, message) {
        note.releasing = true;
        const current = () => this.notes.get(key) === note;

        this.receipts.track(this.receipts.receipt({
            onReceived: () => {
                if (current())
                    this.notes.delete(key);
            },
            onLost: (dropped) => {
                if (!current())
                    return;

                note.releasing = false;

                if (dropped || note.pressSocketDropped)
                    note.keptRelease = message;
                else
                    this.notes.delete(key);
            },
        }));
    }
}
