/**
 * A clock that moves only when a test advances it: setTimeout, clearTimeout and now, to hand to
 * code that takes its timers as an argument. Timers that come due together run in the order set.
 */
export function createFakeClock() {
    const timers = new Map();
    let now = 0;
    let nextId = 1;

    return {
        now: () => now,
        setTimeout(callback, delay = 0) {
            timers.set(nextId, { callback, due: now + delay });
            return nextId++;
        },
        clearTimeout(id) {
            timers.delete(id);
        },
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
    };
}

/**
 * Replaces the global setTimeout and clearTimeout with a fake clock. Node's own mock timers differ
 * between versions (Debian 12's Node 18 takes another argument and mishandles clearing a timer
 * that has already run), so the page tests bring this one.
 */
export function installFakeClock() {
    const real = { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout };
    const clock = createFakeClock();

    globalThis.setTimeout = clock.setTimeout;
    globalThis.clearTimeout = clock.clearTimeout;

    return {
        now: clock.now,
        advance: clock.advance,
        uninstall: () => Object.assign(globalThis, real),
    };
}
