'use strict';

// When each tap of a page test reached the arranger: the arranger's output log read every 20 ms,
// each new line with the moment it was first seen, and the taps the test made with the moment
// each was made, so that a test can tell which tap played and how long after it was made.

const { centreOf } = require('./browser-harness');
const { noteLogLines } = require('./program-under-test');

const pollIntervalMs = 20;

/** The output log's lines as they come, each with the moment (Date.now()) it was first seen. */
class OutputTimeline {
    constructor(program) {
        this.program = program;
        this.lines = [];
        this.seenLength = 0;
        this.timer = null;
    }

    start() {
        this.poll();
        this.timer = setInterval(() => this.poll(), pollIntervalMs);
        return this;
    }

    stop() {
        clearInterval(this.timer);
        this.poll();
    }

    poll() {
        const text = this.program.outputLog();
        const at = Date.now();
        const complete = text.slice(0, text.lastIndexOf('\n') + 1);

        for (const line of complete.slice(this.seenLength).split('\n').slice(0, -1))
            this.lines.push({ line, at });

        this.seenLength = complete.length;
    }

    /** The lines seen after that moment. */
    linesAfter(moment) {
        return this.lines.filter((entry) => entry.at > moment);
    }
}

/**
 * Taps on pads of a page and the output they brought. Each pad should be tapped once in a
 * test's window of interest, so that a note at the output names the tap it came from; a tap
 * records whether the pad itself got the press (no cover took it) and whether a cover showed.
 */
class Taps {
    constructor(page, timeline) {
        Object.assign(this, { page, timeline });
        this.made = [];
    }

    /**
     * Taps the pad (its data-control-id) and gives the tap's record; justBefore() (something the
     * page is told, awaited) if given runs as the last thing before the press.
     */
    async tap(id, justBefore = null) {
        const selector = `[data-control-id="${id}"]`;
        const on = noteLogLines(await this.page.evaluate((target) => document.querySelector(target).controlConfiguration, selector)).on.trim();
        const { x, y } = await centreOf(this.page, selector);
        await this.page.evaluate(watchPress, selector);
        await this.page.mouse.move(x, y);
        if (justBefore !== null)
            await justBefore();

        const madeAt = Date.now();
        await this.page.mouse.down();
        await this.page.mouse.up();
        const { reachedPad, covered } = await this.page.evaluate(() => window.__watchedPress);
        const record = { id, on, madeAt, reachedPad, covered };
        this.made.push(record);
        return record;
    }

    /** The first time the tap's note was seen at the output, or null. */
    playedAt(tap) {
        const entry = this.timeline.lines.find((seen) => seen.line === tap.on && seen.at >= tap.madeAt);
        return entry ? entry.at : null;
    }

    /** Every tap whose note came, with how long after it was made. */
    played() {
        return this.made.filter((tap) => this.playedAt(tap) !== null).map((tap) => Object.assign({ afterMs: this.playedAt(tap) - tap.madeAt }, tap));
    }

    /** The taps that played more than limitMs after they were made. */
    late(limitMs = 1000) {
        return this.played().filter((tap) => tap.afterMs > limitMs);
    }

    /** A line for a test's diagnostics: each tap, when it was made and how it went. */
    describe(origin) {
        return this.made.map((tap) => {
            const at = this.playedAt(tap);
            const how = at !== null ? `played after ${at - tap.madeAt} ms` : tap.reachedPad ? 'not played' : (tap.covered ? 'covered' : 'missed the pad');
            return `${tap.id} at ${tap.madeAt - origin} ms: ${how}`;
        }).join('; ');
    }
}

/**
 * Runs in the page: records whether the next press reaches the pad, and whether a cover over
 * the surface showed at that moment.
 */
function watchPress(selector) {
    const pad = document.querySelector(selector);
    const watched = { reachedPad: false, covered: null };
    window.__watchedPress = watched;

    const coverShows = () => Array.from(document.querySelectorAll('.surface-overlay')).some((element) => !element.hidden)
        || pad.closest('[inert]') !== null;

    window.addEventListener('pointerdown', (event) => {
        watched.reachedPad = pad.contains(event.target);
        watched.covered = coverShows();
    }, { capture: true, once: true });
}

/** The pads of the main page, each with a note of its own: the lower ones first, then the upper ones. */
const notePads = Array.from({ length: 57 }, (unused, index) => 'control-' + ((index + 32) % 57 + 1));

module.exports = { OutputTimeline, Taps, notePads };
