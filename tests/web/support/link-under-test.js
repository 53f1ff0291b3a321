'use strict';

// What the tests of a page's link to the real program share: a page opened on the program, at
// its address or through a StallingRelay, once it plays; the arranger's output timed as it
// comes; and when the page covered its surface.

const { withOpenPage, waitUntil, waitForPageSocket, connectionErrorPatterns } = require('./browser-harness');
const { Program, programPort, withArrangerPorts } = require('./program-under-test');
const { StallingRelay } = require('./stalling-relay');
const { OutputTimeline, Taps } = require('./output-timeline');

// A poll whose request the stalled link held past the program's time for reading one is answered
// "Invalid request." (400) when the link is back; the page's next poll asks again.
const stallErrorPatterns = connectionErrorPatterns.concat([/the server responded with a status of 400/]);

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

/** Sleeps until that long after origin (Date.now()). */
const sleepUntil = (origin, milliseconds) => sleep(Math.max(0, origin + milliseconds - Date.now()));

/** Whether a cover over the surface shows (any of the page's surface covers). */
const coverShown = (page) => page.evaluate(() => Array.from(document.querySelectorAll('.surface-overlay')).some((element) => !element.hidden));

/** Runs in the page: keeps each moment (Date.now()) a cover over the surface showed or went, in window.__coverLog. */
function recordCovers() {
    const covers = Array.from(document.querySelectorAll('.surface-overlay'));
    const log = [];
    let shown = covers.some((element) => !element.hidden);
    window.__coverLog = log;

    new MutationObserver(() => {
        const now = covers.some((element) => !element.hidden);

        if (now !== shown) {
            shown = now;
            log.push({ shown, at: Date.now() });
        }
    }).observe(document.body, { attributes: true, attributeFilter: ['hidden'], subtree: true });
}

/** The first moment after since at which a cover showed, or null. */
async function coverShownSince(page, since) {
    const change = (await page.evaluate(() => window.__coverLog)).find((entry) => entry.shown && entry.at >= since);
    return change ? change.at : null;
}

/** The page plays: its socket brought the program's heartbeat and nothing covers the surface. */
async function waitForLive(page, timeoutMs = 10000) {
    await waitForPageSocket(page);
    await waitUntil(async () => !(await coverShown(page)), 'the page to play', timeoutMs);
}

/**
 * A page opened at where ({ port, host }: openPage's server and host) on the started program,
 * once it plays; body gets the program, the output's timeline, taps on the page (a Taps) and
 * the session. The page options are openPage's and allowedErrors (the stall's errors are allowed).
 */
async function withPlayingPage(browser, program, where, pageOptions, body) {
    const timeline = new OutputTimeline(program).start();
    const options = Object.assign({ allowedErrors: stallErrorPatterns, host: where.host }, pageOptions);

    try {
        await withOpenPage(browser, { port: where.port }, options, async (session) => {
            await waitForLive(session.page);
            await session.page.evaluate(recordCovers);
            await body(Object.assign({ program, timeline, taps: new Taps(session.page, timeline) }, session));
        });
    } finally {
        timeline.stop();
    }
}

/**
 * The program started afresh (settings: withArrangerPorts unless pageOptions.settings) and a
 * page opened on it through a relay with relayOptions, as withPlayingPage; body gets the relay too.
 */
async function withPageThroughRelay(browser, relayOptions, pageOptions, body) {
    const program = new Program(pageOptions.settings || withArrangerPorts);
    const relay = await new StallingRelay(programPort, relayOptions).start();

    try {
        await program.start();
        await withPlayingPage(browser, program, { port: relay.port }, pageOptions, (session) => body(Object.assign({ relay }, session)));
    } finally {
        await relay.stop();
        await program.stop();
        program.remove();
    }
}

module.exports = { stallErrorPatterns, sleep, sleepUntil, coverShown, coverShownSince, waitForLive, withPlayingPage, withPageThroughRelay };
