const udpAcknowledgementWaitMs = 15;
// After a message of a note or controller went over the WebSocket, the next ones follow it there
// until the note or controller has been quiet this long, so that no datagram overtakes them.
const udpLaneSocketHoldMs = 1000;

/** The messages of one note, or of one controller, on one channel keep their order. */
export function midiLaneKey(message) {
    if (message.action === 'note')
        return 'note:' + message.channel + ':' + message.noteNumber;

    return 'cc:' + message.channel + ':' + message.controllerNumber;
}

/**
 * Remote commands through the hosting app's UDP path. A command that the app sends as a
 * datagram waits 15 ms for the program's acknowledgement and otherwise goes over the
 * WebSocket as well, with the same event identifier, so that the program takes it once.
 *
 * The two transports may overtake each other, so the messages of one note or controller are
 * kept in order: while one waits for its acknowledgement the next is held; acknowledged, the
 * next goes as a datagram; fallen back, the held ones follow it over the WebSocket, and so do
 * the later ones until the note or controller has been quiet for a while.
 *
 * A command sent with a receipt (SocketReceipts) is followed from its acknowledgement on, or
 * from its WebSocket copy: the program had handled the datagram before it acknowledged it.
 */
export class UdpMidiPath {
    constructor({ sendDatagram, sendOverSocket, isSocketOpen, receipts = null, timers = globalThis, now = () => performance.now() }) {
        Object.assign(this, { sendDatagram, sendOverSocket, isSocketOpen, receipts, timers, now });
        this.lanes = new Map();
        this.pendingUdpMidiFallbacks = new Map();
    }

    laneFor(message) {
        const key = midiLaneKey(message);
        let lane = this.lanes.get(key);

        if (lane === undefined) {
            lane = { awaiting: null, held: [], socketUntil: -Infinity };
            this.lanes.set(key, lane);
        }

        return lane;
    }

    /**
     * Sends or holds a command. A held one, and one handed to the app as a datagram, counts as
     * sent; one that the app did not take counts as sent only when the open socket took it.
     */
    send(message, receipt = null) {
        const lane = this.laneFor(message);

        if (lane.awaiting === null)
            return this.dispatch(lane, { message, receipt });

        lane.held.push({ message, receipt });
        return true;
    }

    dispatch(lane, command) {
        if ((this.now() < lane.socketUntil && this.isSocketOpen()) || !this.sendDatagram(command.message))
            return this.sendOverSocketFor(lane, command);

        const entry = Object.assign({ lane, timer: 0 }, command);
        entry.timer = this.timers.setTimeout(() => this.fallBack(command.message.eventId), udpAcknowledgementWaitMs);
        lane.awaiting = entry;
        this.pendingUdpMidiFallbacks.set(command.message.eventId, entry);
        return true;
    }

    sendOverSocketFor(lane, { message, receipt }) {
        lane.socketUntil = this.now() + udpLaneSocketHoldMs;
        return this.sendOverSocket(message, receipt) === true;
    }

    /** The program acknowledged a datagram; an acknowledgement after the fallback changes nothing. */
    acknowledge(eventId) {
        const entry = this.pendingUdpMidiFallbacks.get(eventId);

        if (entry === undefined)
            return;

        this.pendingUdpMidiFallbacks.delete(eventId);
        this.timers.clearTimeout(entry.timer);
        entry.lane.awaiting = null;

        if (entry.receipt !== null)
            this.receipts.track(entry.receipt);

        this.releaseHeld(entry.lane);
    }

    fallBack(eventId) {
        const entry = this.pendingUdpMidiFallbacks.get(eventId);

        if (entry === undefined)
            return;

        this.pendingUdpMidiFallbacks.delete(eventId);
        entry.lane.awaiting = null;
        this.sendOverSocketFor(entry.lane, entry);
        this.releaseHeld(entry.lane);
    }

    releaseHeld(lane) {
        while (lane.awaiting === null && lane.held.length > 0)
            this.dispatch(lane, lane.held.shift());
    }

    /**
     * When the page goes away: what waits for its acknowledgement gets its WebSocket copy now,
     * while the socket is still open, and what is held behind it follows it there, in order, as
     * after a fallback. Without an open socket the held commands go as datagrams, and every copy
     * is offered to the socket all the same (a note-off may be kept for the next one).
     */
    sendWaitingOverSocket() {
        const socketOpen = this.isSocketOpen();

        for (const entry of this.pendingUdpMidiFallbacks.values())
            this.timers.clearTimeout(entry.timer);

        this.pendingUdpMidiFallbacks.clear();

        for (const lane of this.lanes.values()) {
            const waiting = (lane.awaiting === null ? [] : [lane.awaiting]).concat(lane.held);

            if (!socketOpen)
                lane.held.forEach(({ message }) => this.sendDatagram(message));

            lane.awaiting = null;
            lane.held = [];
            waiting.forEach((command) => this.sendOverSocketFor(lane, command));
        }
    }
}
