// The program sends every open page a heartbeat twice a second. A link that stalls without
// closing (a phone's Wi-Fi does that) keeps the socket "open" for seconds while nothing passes
// either way, and whatever the page hands the socket then reaches the program all at once when
// the link is back: a press played seconds late is heard by the whole room. So when nothing has
// come from the program for this long, the page shows that it cannot play, lets go of what it
// holds and starts nothing new on that socket; the next frame from the program ends it.
// A heartbeat that Wi-Fi holds back by up to a second is not a stall.
export const programQuietLimitMs = 1500;

/**
 * Watches the open socket for frames from the program, and says when it has gone quiet and when
 * it is heard again. Silence counts only on a socket that has brought a heartbeat: only then has
 * the program promised to speak.
 */
export class ProgramSilence {
    constructor({ onQuiet, onHeard, isSocketOpen, timers = globalThis, quietLimitMs = programQuietLimitMs }) {
        Object.assign(this, { onQuiet, onHeard, isSocketOpen, timers, quietLimitMs });
        this.timer = 0;
        this.quiet = false;
        this.watching = false;
    }

    /** A frame came from the program; a heartbeat starts the watch on this socket. */
    heard(isHeartbeat = false) {
        this.watching = this.watching || isHeartbeat;

        if (!this.watching)
            return;

        this.timers.clearTimeout(this.timer);
        this.timer = this.timers.setTimeout(() => this.fallQuiet(), this.quietLimitMs);
        this.endQuiet();
    }

    /** A socket opened or went: what it brings, or what happens next, is no longer this watch's. */
    stop() {
        this.timers.clearTimeout(this.timer);
        this.timer = 0;
        this.watching = false;
        this.endQuiet();
    }

    endQuiet() {
        if (this.quiet) {
            this.quiet = false;
            this.onHeard();
        }
    }

    fallQuiet() {
        this.timer = 0;

        // A socket the page closed itself (hidden, back online) tells no close: nothing to watch.
        if (this.quiet || !this.isSocketOpen())
            return;

        this.quiet = true;
        this.onQuiet();
    }
}
