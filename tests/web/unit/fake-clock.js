'use strict';

/**
 * Replaces the global setTimeout and clearTimeout with a clock that moves only when a test
 * advances it. Node's own mock timers differ between versions (Debian 12's Node 18 takes another
 * argument and mishandles clearing a timer that has already run), so the page tests bring this one.
 */
function installFakeClock() {
    const real = { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout };
    const timers = new Map();
    let now = 0;
    let nextId = 1;

    globalThis.setTimeout = (callback, delay = 0) => {
        timers.set(nextId, { callback, due: now + delay });
        return nextId++;
    };
    globalThis.clearTimeout = (id) => timers.delete(id);

    return {
        /** Moves the clock on, running each timer that comes due on the way in the order it is due. */
        advance(milliseconds) {
            const end = now + milliseconds;

            for (;;) {
                let next = null;

                for (const [id, timer] of timers) {
                    if (timer.due <= end && (next === null || timer.due < next.timer.due))
                        next = { id, timer };
                }

                if (next === null)
                    break;

                timers.delete(next.id);
                now = next.timer.due;
                next.timer.callback();
            }

            now = end;
        },
        uninstall: () => Object.assign(globalThis, real),
    };
}

module.exports = { installFakeClock };
