import { queueKey } from './midi-messages.js';

const states = Object.freeze({ unplayed: 'unplayed', sending: 'sending', played: 'played' });

/**
 * The newest absolute value the page made of each controller (a fader; knobs send steps), by
 * channel and controller number, and whether the program has played it. A fader is a position:
 * when a move of it was held back by a stall and refused, or lost with its socket, the musician
 * sees one level and the arranger plays another. So a value is kept as not yet played from the
 * moment it is made until the program is known to have played it (SocketReceipts): not when it
 * was merely handed to the socket, which a stall may hold, nor when the program received it but
 * refused it as late. Whenever the link is live, the values not played go out once more, as
 * fresh commands (the catch-up); they are kept again the same way, so a second stall or a
 * recovery in which one direction comes back before the other loses none.
 *
 * A value the program is known to have played is never sent again: another page may have moved
 * the same controller since. What this does not cover: relative changes (the tempo bar, the
 * knobs) are steps, not positions, and a step sent again would be a step too many; notes are
 * events whose moment has passed, and are never played again. A value received while another of
 * the page's commands was refused counts as not played (the program's count does not say which),
 * so it may go again though it played.
 */
export class ControllerPositions {
    constructor({ receipts, onUnplayed = () => {} }) {
        Object.assign(this, { receipts, onUnplayed });
        this.lanes = new Map();
    }

    /** The page made a value: not played until the program says so. */
    made(configuration, value) {
        const key = queueKey(configuration);
        const lane = this.lanes.get(key) || { sendings: 0 };
        Object.assign(lane, { configuration, value, state: states.unplayed });
        // A receipt of an earlier value settles nothing now.
        lane.sendings += 1;
        this.lanes.set(key, lane);
    }

    /**
     * The controller's value is about to leave the page: the receipt that tells whether it was
     * played. Null for a value that is not the newest made (nothing to follow).
     */
    receiptFor(configuration, value) {
        const lane = this.lanes.get(queueKey(configuration));

        if (lane === undefined || lane.value !== value)
            return null;

        lane.state = states.sending;
        lane.sendings += 1;
        const sending = lane.sendings;
        const settle = (played) => {
            if (lane.sendings !== sending)
                return;

            lane.state = played ? states.played : states.unplayed;

            if (!played)
                this.onUnplayed();
        };

        return this.receipts.receipt({ onReceived: (played) => settle(played), onLost: () => settle(false) });
    }

    /** The newest values that the program has not played and that are not on their way: each configuration and value. */
    unplayed() {
        return Array.from(this.lanes.values()).filter((lane) => lane.state === states.unplayed);
    }
}
