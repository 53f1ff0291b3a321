// A page whose link stalls without closing, against the real program with its virtual MIDI
// ports, through a relay on loopback that the test stalls (what a phone's Wi-Fi does): both ways,
// only the page's own direction, or a new socket the moment its upgrade answer has passed. Taps
// made during a stall never play late, however long TCP kept them, nor do a hosted page's
// datagrams let go just before its socket's bytes; the page shows it cannot play within 2 s and
// plays again, without a reload, once the link is back, and the arranger then gets the value of
// a fader moved as the link stalled. A press just after the page is shown again, or just after a
// stalled socket closed, plays or finds the page covered. Through a relay that only delays every
// byte by 150 ms, every tap plays. Runs inside an isolated network namespace; each test starts
// the program afresh.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { useBrowser, waitUntil, pressAndRelease, waitForTransitions } = require('../support/browser-harness');
const { noteLogLines, udpMidiPort } = require('../support/program-under-test');
const { views } = require('../support/page-screenshots');
const { hostingAppScript, UdpRelay } = require('../support/hosting-app');
const { notePads } = require('../support/output-timeline');
const { sleep, sleepUntil, coverShown, coverShownSince, withPageThroughRelay: withPageThroughRelayOn } = require('../support/link-under-test');

const browser = useBrowser(test);
const control = (id) => `[data-control-id="${id}"]`;
const outputFolder = path.join(process.env.CORVANTA_ARTEFACT_DIR || path.join(os.tmpdir(), 'corvanta-test-artefacts'), 'page-screenshots');

// The stall's own limits are the page's 1.5 s and the program's 1 s; what the musician is promised is 2 s.
const promisedMs = 2000;

const withPageThroughRelay = (relayOptions, pageOptions, body) => withPageThroughRelayOn(browser(), relayOptions, pageOptions, body);

async function noteLinesOf(page, id) {
    return noteLogLines(await page.evaluate((target) => document.querySelector(target).controlConfiguration, control(id)));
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
                relay.stall();
            await waitUntil(() => coverShown(page), 'the page to show the stall', promisedMs + 500);
            await page.screenshot({ path: path.join(outputFolder, view.name + '-stall.png'), animations: 'disabled', caret: 'hide' });
            relay.resume();
            await waitUntil(async () => !(await coverShown(page)), 'the cover to go');
        });
    }
});

// The program hears the page by what it sends, and says so in its heartbeat: a stall of the
// page's direction alone reaches the page within 1.5 s and the next heartbeat's 0.5 s.
const uplinkPromisedMs = 2500;

const playedWithin = (taps, tap, what, timeoutMs = promisedMs) => waitUntil(() => taps.playedAt(tap), what, timeoutMs);

/**
 * After the link came back at resumedAt: once the page plays again a tap on a fresh pad of pads
 * plays within 2 s of the link's return (a tap that finds the page covered again is made again
 * on the next pad), and nothing the stall held back plays late, even a second later. The
 * diagnostic tells the cover's changes and each tap since origin, after what the test tells (note).
 */
async function assertPlaysAgainAndNothingLate(t, { page, taps }, { pads, resumedAt, origin, note }) {
    const deadline = resumedAt + promisedMs + 2000;
    let after = null;

    for (const id of pads) {
        await waitUntil(async () => !(await coverShown(page)), 'the cover to go once the program is heard again', Math.max(0, deadline - Date.now()));
        after = await taps.tap(id);

        if (after.reachedPad || Date.now() > deadline)
            break;
    }

    const playedAt = await waitUntil(() => taps.playedAt(after), 'a tap after the link came back', promisedMs).catch(() => null);
    await sleep(1000);
    const covers = (await page.evaluate(() => window.__coverLog)).filter((change) => change.at >= origin);
    t.diagnostic(`${note}; played ${playedAt === null ? 'never' : playedAt - resumedAt + ' ms'} after the link came back; ` +
                 `the cover ${covers.map((change) => (change.shown ? 'showed' : 'went') + ' at ' + (change.at - origin) + ' ms').join(', ')}; ${taps.describe(origin)}`);
    assert.deepEqual(taps.late().map((late) => [late.id, late.afterMs]), [], 'taps that played more than 1 s after they were made');
    assert.ok(playedAt !== null && playedAt - resumedAt <= promisedMs, 'a tap after the stall played within 2 s of the link coming back');
}

/** A tap 0.3 s into a stall that began at stalledAt, the link back (resume()) 3 s into it, then as assertPlaysAgainAndNothingLate. */
async function assertTapInStallNeverLate(t, session, stalledAt, resume, [heldPad, ...afterPads]) {
    await sleepUntil(stalledAt, 300);
    const held = await session.taps.tap(heldPad);
    await sleepUntil(stalledAt, 3000);
    await resume();
    const note = `the tap in the stall ${held.reachedPad ? 'reached its pad' : 'found the page covered'}`;
    await assertPlaysAgainAndNothingLate(t, session, { pads: afterPads, resumedAt: Date.now(), origin: stalledAt, note });
}

test('only what the page sends stalls for 4 s, a tap every 250 ms: the page shows it within 2 s, no tap plays more than 1 s after it was made, and it plays again', async (t) => {
    await withPageThroughRelay({}, {}, async (session) => {
        const { page, relay, taps } = session;
        relay.stall('up');
        const stalledAt = Date.now();

        for (let index = 0; index < 16; ++index) {
            await sleepUntil(stalledAt, 250 * index);
            await taps.tap(notePads[index]);
        }

        await sleepUntil(stalledAt, 4000);
        const shownAt = await coverShownSince(page, stalledAt);
        relay.resume();
        const shownAfter = shownAt === null ? 'never' : shownAt - stalledAt + ' ms';
        await assertPlaysAgainAndNothingLate(t, session, { pads: notePads.slice(16), resumedAt: Date.now(), origin: stalledAt, note: `stall shown after ${shownAfter}` });
        assert.ok(shownAt !== null && shownAt - stalledAt <= uplinkPromisedMs, `the page showed the stall of its own direction after ${shownAfter}`);
    });
});

test('a tap 0.3 s after the page connects again on a link that stalls the moment the upgrade answer passed never plays late', async (t) => {
    await withPageThroughRelay({}, {}, async (session) => {
        const { relay } = session;
        relay.stallNextUpgrade();
        relay.cut();
        const stalledAt = await waitUntil(() => relay.upgradeStalledAt, 'the page\'s new socket to stall after its upgrade');
        await assertTapInStallNeverLate(t, session, stalledAt, () => relay.resume(), notePads);
    });
});

test('a fader moved as the link stalls: once the link is back the arranger gets the page\'s value, the last one and not the sweep, within 1 s', async (t) => {
    await withPageThroughRelay({}, {}, async ({ page, relay, timeline }) => {
        // Fader 4 sends controller 64 on channel 1.
        const fader = '[data-control-id="cc-control-8"]';
        const controllerLines = (entries) => entries.map((entry) => entry.line).filter((line) => line.startsWith('B0 40 '));
        const lineFor = (value) => 'B0 40 ' + value.toString(16).toUpperCase().padStart(2, '0');
        await page.click('#mixer-mode-button');
        await waitForTransitions(page);
        const cap = await page.evaluate((target) => {
            const box = document.querySelector(target + ' .fader-cap').getBoundingClientRect();
            return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
        }, fader);

        await page.mouse.move(cap.x, cap.y);
        await page.mouse.down();
        await page.mouse.move(cap.x, cap.y - 20, { steps: 2 });
        await waitUntil(() => controllerLines(timeline.lines).length > 0, 'the fader\'s move before the stall at the output');

        relay.stall();
        const stalledAt = Date.now();

        for (let step = 1; step <= 5; ++step) {
            await sleepUntil(stalledAt, 100 * step);
            await page.mouse.move(cap.x, cap.y - 20 - 15 * step);
        }

        await page.mouse.up();
        const value = await page.evaluate((target) => document.querySelector(target).faderValue, fader);
        await waitUntil(() => coverShown(page), 'the page to show the stall', promisedMs + 500);

        await sleepUntil(stalledAt, 3000);
        relay.resume();
        const resumedAt = Date.now();
        const caughtUpAt = await waitUntil(() => timeline.linesAfter(resumedAt).find((entry) => entry.line === lineFor(value))?.at,
                                           `controller 64 at ${value} at the output`, promisedMs + 2000).catch(() => null);

        await sleep(1000);
        const after = controllerLines(timeline.linesAfter(resumedAt));
        t.diagnostic(`the page shows ${value}; after the link came back the output got [${after.join(', ')}]` +
                     (caughtUpAt === null ? '' : `, the value ${caughtUpAt - resumedAt} ms after`));
        assert.deepEqual(after, [lineFor(value)]);
        assert.ok(caughtUpAt !== null && caughtUpAt - resumedAt <= 1500, `the page's value reached the output ${caughtUpAt - resumedAt} ms after the link came back`);
    });
});

test('a hosted page whose datagrams and socket a stall holds back, the datagrams let go 50 ms before the socket: the tap never plays late', async (t) => {
    const datagrams = await new UdpRelay({ port: udpMidiPort }).start();
    const hosted = { initScript: hostingAppScript({}), beforeLoad: (page) => datagrams.attach(page) };

    try {
        await withPageThroughRelay({}, hosted, async (session) => {
            const { page, relay, taps } = session;
            await waitUntil(() => page.evaluate(() => window.__appCalls.some(([name, active]) => name === 'setWifiMidiActive' && active === true)),
                            'the page to learn the Wi-Fi mode');
            await playedWithin(taps, await taps.tap(notePads[0]), 'a tap before the stall');
            assert.ok(datagrams.datagrams.length > 0, 'the page sends its taps as datagrams');

            datagrams.holdAll();
            relay.stall();
            await assertTapInStallNeverLate(t, session, Date.now(), () => datagrams.releaseAhead(() => relay.resume(), 50), notePads.slice(1));
        });
    } finally {
        await datagrams.stop();
    }
});

/** Tells the page it is hidden or shown, as a locked screen or another app in front would: headless Chromium never hides a page. */
function showPage(page, visible) {
    return page.evaluate((state) => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => state !== 'visible' });
        document.dispatchEvent(new Event('visibilitychange'));
    }, visible ? 'visible' : 'hidden');
}

test('a press just after the page is shown again, or just after a stalled socket closed, plays or finds the page covered: never lost without a sign', async (t) => {
    const waitForStallShown = ({ page, relay }) => {
        relay.stall();
        return waitUntil(() => coverShown(page), 'the page to show the stall', promisedMs + 500);
    };
    const cases = [
        {
            what: 'shown again after a second hidden on a link that stays live',
            before: async ({ page }) => {
                await showPage(page, false);
                await sleep(1000);
            },
            justBefore: ({ page }) => showPage(page, true),
        },
        {
            what: 'shown again as the link that stalled while it was hidden comes back',
            before: async (session) => {
                await showPage(session.page, false);
                await waitForStallShown(session);
            },
            justBefore: ({ page, relay }) => {
                relay.resume();
                return showPage(page, true);
            },
        },
        {
            // The way back may come as a close (the program ended the session) instead of a frame.
            what: 'the stalled socket closed under the page',
            before: async (session) => {
                await waitForStallShown(session);
                session.relay.resume();
                session.relay.cut();
                await waitUntil(() => session.page.evaluate(() => window.__pageTraffic.sockets[0].readyState === WebSocket.CLOSED), 'the socket to close');
            },
            justBefore: null,
        },
    ];

    // A phone's Wi-Fi takes its time: a new socket is not open a moment after it was asked for.
    const lost = [];

    for (const { what, before, justBefore } of cases) {
        await withPageThroughRelay({ delayMs: 50 }, {}, async (session) => {
            const { taps } = session;
            await before(session);
            const press = await taps.tap(notePads[0], justBefore && (() => justBefore(session)));
            const playedAt = press.reachedPad ? await waitUntil(() => taps.playedAt(press), `${what}: the press at the output`, promisedMs).catch(() => null) : null;

            t.diagnostic(`${what}: the press ${press.reachedPad ? (playedAt === null ? 'was lost' : `played ${playedAt - press.madeAt} ms after it was made`) : (press.covered ? 'found the page covered' : 'missed its pad uncovered')}`);
            if (press.reachedPad ? playedAt === null : !press.covered)
                lost.push(what);
        });
    }

    assert.deepEqual(lost, [], 'presses lost without a sign');
});
