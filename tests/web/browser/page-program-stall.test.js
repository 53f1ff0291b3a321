// A page whose link stalls without closing, against the real program with its virtual MIDI
// ports, through a relay on loopback that the test stalls both ways (what a phone's Wi-Fi does):
// taps made during the stall never reach the arranger's output, however long TCP kept them; the
// page shows it cannot play within 2 s and plays again, without a reload, once the link is back.
// Through a relay that only delays every byte by 150 ms, every tap plays. Runs inside an
// isolated network namespace; each test starts the program afresh.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { useBrowser, withOpenPage, waitUntil, waitForPageSocket, pressAndRelease, connectionErrorPatterns } = require('../support/browser-harness');
const { Program, programPort, withArrangerPorts, noteLogLines } = require('../support/program-under-test');
const { views } = require('../support/page-screenshots');
const { StallingRelay } = require('../support/stalling-relay');

const browser = useBrowser(test);
const control = (id) => `[data-control-id="${id}"]`;
const outputFolder = path.join(process.env.CORVANTA_ARTEFACT_DIR || path.join(os.tmpdir(), 'corvanta-test-artefacts'), 'page-screenshots');

// The stall's own limits are the page's 1.5 s and the program's 1 s; what the musician is promised is 2 s.
const promisedMs = 2000;

// A poll whose request the stalled link held past the program's time for reading one is answered
// "Invalid request." (400) when the link is back; the page's next poll asks again.
const stallErrorPatterns = connectionErrorPatterns.concat([/the server responded with a status of 400/]);

/** The program started afresh and a page opened on it through a relay; body gets the program, the relay and the session. */
async function withPageThroughRelay(relayOptions, pageOptions, body) {
    const program = new Program(withArrangerPorts);
    const relay = await new StallingRelay(programPort, relayOptions).start();

    try {
        await program.start();
        await withOpenPage(browser(), { port: relay.port }, Object.assign({ allowedErrors: stallErrorPatterns }, pageOptions), async (session) => {
            await waitForPageSocket(session.page);
            await body(Object.assign({ program, relay }, session));
        });
    } finally {
        await relay.stop();
        await program.stop();
        program.remove();
    }
}

async function noteLinesOf(page, id) {
    return noteLogLines(await page.evaluate((target) => document.querySelector(target).controlConfiguration, control(id)));
}

const sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));
const coverShown = (page) => page.evaluate(() => !document.getElementById('bridge-unavailable-overlay').hidden);

/** The page watches for a stall from the first heartbeat its socket brings, which it answers,
    echoing the program's time so that the program can tell a quick answer from a held-back one. */
function waitForFirstHeartbeat(page) {
    return waitUntil(() => page.evaluate(() => window.__pageTraffic.sent.some((text) => {
        const message = JSON.parse(text);
        return message.action === 'heartbeat' && typeof message.madeAt === 'number' && typeof message.heartbeatSentAt === 'number';
    })), 'the first heartbeat answered');
}

/** Taps the pad and gives its on and off lines. */
async function tap(page, id) {
    const lines = await noteLinesOf(page, id);
    await pressAndRelease(page, control(id));
    return lines.on + lines.off;
}

test('taps made during a 6 s stall never reach the output; the page shows the stall within 2 s and plays again within 2 s of the link coming back', async (t) => {
    await withPageThroughRelay({}, {}, async ({ page, program, relay }) => {
        // Played as usual before the stall.
        const before = await tap(page, 'control-33');
        await waitUntil(() => program.outputLog() === before, 'the tap before the stall at the output');
        await waitForFirstHeartbeat(page);

        relay.stall();
        const stalledAt = Date.now();

        // The first tap goes into the stalled socket before the page can know; the second finds
        // the page covered, or is refused by the program when TCP delivers it.
        await sleep(300);
        await tap(page, 'control-34');
        await waitUntil(() => coverShown(page), 'the page to show the stall', promisedMs + 500);
        const shownAfterMs = Date.now() - stalledAt;
        await sleep(Math.max(0, stalledAt + 2000 - Date.now()));
        await tap(page, 'control-35');

        await sleep(Math.max(0, stalledAt + 6000 - Date.now()));
        relay.resume();
        const resumedAt = Date.now();

        await waitUntil(async () => !(await coverShown(page)), 'the cover to go once the program is heard again', promisedMs);
        const after = await tap(page, 'control-36');
        await waitUntil(() => program.outputLog() === before + after, 'the tap after the stall, and nothing from within it, at the output', promisedMs);
        const playedAfterMs = Date.now() - resumedAt;

        // Whatever TCP still had of the stall has long arrived; nothing more came of it.
        await sleep(1000);
        assert.equal(program.outputLog(), before + after);
        t.diagnostic(`stall shown after ${shownAfterMs} ms; the tap after it played ${playedAfterMs} ms after the link came back`);
        assert.ok(shownAfterMs <= promisedMs, `the stall was shown after ${shownAfterMs} ms`);
        assert.ok(playedAfterMs <= promisedMs, `the tap after the stall played ${playedAfterMs} ms after the link came back`);
    });
});

test('through a link that delays every byte by 150 ms every tap plays, and the page never shows a stall', async () => {
    await withPageThroughRelay({ delayMs: 150 }, {}, async ({ page, program }) => {
        await waitForFirstHeartbeat(page);
        let expected = '';
        let coveredOnce = false;

        for (const id of ['control-33', 'control-34', 'control-35', 'control-36', 'control-33', 'control-34']) {
            expected += await tap(page, id);

            for (let waited = 0; waited < 500; waited += 50) {
                coveredOnce = coveredOnce || await coverShown(page);
                await sleep(50);
            }
        }

        await waitUntil(() => program.outputLog() === expected, 'every tap at the output');
        assert.equal(coveredOnce, false);
    });
});

test('the stall\'s cover on a desktop window and on a phone held sideways', async () => {
    fs.mkdirSync(outputFolder, { recursive: true });

    for (const view of views) {
        await withPageThroughRelay({}, { viewport: view.viewport, hasTouch: view.hasTouch }, async ({ page, relay }) => {
            await waitForFirstHeartbeat(page);
            relay.stall();
            await waitUntil(() => coverShown(page), 'the page to show the stall', promisedMs + 500);
            await page.screenshot({ path: path.join(outputFolder, view.name + '-stall.png'), animations: 'disabled', caret: 'hide' });
            relay.resume();
            await waitUntil(async () => !(await coverShown(page)), 'the cover to go');
        });
    }
});
