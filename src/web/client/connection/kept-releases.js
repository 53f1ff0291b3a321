import { midiLaneKey } from './udp-midi-path.js';

/**
 * The page's two ways out for a remote command, the WebSocket and the hosting app's datagrams,
 * and the note-offs that found no open socket, kept for the next one.
 *
 * Which note-offs are kept follows from what the program does: it ends, for each page session
 * (one WebSocket), the notes that session started and left on, when the session ends, however
 * it ends; a hosting app's datagrams count to its sessions. So:
 * - A note whose note-on left the page while a socket was open is ended by the program once
 *   that socket's session is over. Its note-off that finds no open socket is not kept: sent
 *   on a later socket, it would reach the output a second time. The program learns of the end
 *   at once when the connection is closed or reset; only for a device that left the network
 *   without a word does it take the keep-alive's time, and the page cannot tell that case apart.
 * - A note whose note-on left as a datagram while no socket was open belongs to no session: its
 *   note-off ends it, or the program does once nothing came from this device for 3 s and no
 *   session of it has registered. That note-off, when it finds no open socket, is kept with its own
 *   event identifier (a datagram of it that arrived late is then not sent twice) and goes out
 *   first when the next socket opens, once.
 * - A note whose note-on never left the page does not sound, and a note-on whose moment has
 *   passed is never sent later: nothing is kept for it.
 * - A note-off that finds a socket open goes out on it, whichever socket carried the note-on.
 * - A later message of the same note that leaves the page takes the place of a kept note-off.
 */
export class KeptReleases {
    constructor({ sendText, sendDatagram, isSocketOpen }) {
        Object.assign(this, { sendText, sendDatagram, isSocketOpen });
        // The notes whose latest note-on left with no socket open, by their lane, each with the
        // note-on's event identifier and its kept note-off (null while none is kept).
        this.sessionlessNotes = new Map();
    }

    /** Sends over the open socket; false when none is open, and then a note-off is kept if the rule says so. */
    sendOverSocket(message) {
        if (!this.isSocketOpen()) {
            this.keepIfSessionless(message);
            return false;
        }

        this.sendText(JSON.stringify(message));
        this.noteLeft(message, true);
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
        const kept = Array.from(this.sessionlessNotes.values()).filter((note) => note.keptRelease !== null);

        for (const note of kept)
            this.sendOverSocket(note.keptRelease);
    }

    keepIfSessionless(message) {
        if (message.action !== 'note' || message.pressed === true)
            return;

        const note = this.sessionlessNotes.get(midiLaneKey(message));

        if (note !== undefined)
            note.keptRelease = message;
    }

    noteLeft(message, overSocket) {
        if (message.action !== 'note')
            return;

        const key = midiLaneKey(message);
        const note = this.sessionlessNotes.get(key);

        if (message.pressed !== true) {
            // Over the socket the note has ended; a datagram may still be lost, and its fallback kept.
            if (overSocket)
                this.sessionlessNotes.delete(key);
            else if (note !== undefined)
                note.keptRelease = null;
            return;
        }

        // A second copy of one note-on (the fallback of its datagram) changes nothing: the
        // first copy may have reached the program with no session.
        if (note !== undefined && note.noteOnEventId === message.eventId)
            return;

        if (this.isSocketOpen())
            this.sessionlessNotes.delete(key);
        else
            this.sessionlessNotes.set(key, { noteOnEventId: message.eventId, keptRelease: null });
    }
}
