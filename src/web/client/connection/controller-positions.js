import { queueKey } from './midi-messages.js';

// A stall is seen only some time after it began (1.5 s of silence, or the program's word that it
// no longer hears the page), and what the page sent in between was held back and refused as late.
export const catchUpMarginMs = 3000;

/**
 * The newest absolute value the page made of each controller (a fader; knobs send steps),
 * by channel and controller number, and when. A fader is a position: when a move of it was held
 * back by a stall and refused, the musician sees one level and the arranger plays another. So
 * when the link turns live again, the newest value of every controller moved since it stopped
 * being live (less the margin it took to see that) goes out once more, as a fresh command.
 *
 * What this does not cover: relative changes (the tempo bar, the knobs) are steps,
 * not positions, and a step sent again would be a step too many; notes are events whose moment
 * has passed, and are never played again.
 */
export class ControllerPositions {
    constructor() {
        this.latest = new Map();
        this.leftLiveAt = null;
    }

    made(configuration, value, at) {
        this.latest.set(queueKey(configuration), { configuration, value, at });
    }

    /** The link stopped being live; a later loss before it is live again changes nothing. */
    linkLeftLive(at) {
        if (this.leftLiveAt === null)
            this.leftLiveAt = at;
    }

    /** The link is live again: the positions to send once more, each with its configuration and value. */
    takeCatchUp() {
        if (this.leftLiveAt === null)
            return [];

        const since = this.leftLiveAt - catchUpMarginMs;
        this.leftLiveAt = null;
        return Array.from(this.latest.values()).filter((position) => position.at >= since);
    }
}
