// How a page comes back from a stall, against the real program with its virtual MIDI ports,
// through a relay on loopback that the test stalls as a phone's Wi-Fi does: a new socket that
// stalls right after its upgrade answer while new connections pass (it is replaced); a stall both
// ways whose page-to-program direction comes back after the other (the page plays again only
// once the program hears it, and no tap plays late); a fader moved in such a stall (the arranger
// ends with the page's value); and a pad held through a stall of its socket alone and lifted once
// the page plays on a new one (the note ends at once). Runs inside an isolated network namespace;
// each test starts the program afresh.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { useBrowser, waitUntil, waitForTransitions, centreOf } = require('../support/browser-harness');
const { noteLogLines } = require('../support/program-under-test');
const { notePads } = require('../support/output-timeline');
const { sleep, sleepUntil, coverShown, withPageThroughRelay: withPageThroughRelayOn } = require('../support/link-under-test');

const browser = useBrowser(test);
const withPageThroughRelay = (body) => withPageThroughRelayOn(browser(), {}, {}, body);

/** The cover's changes since origin, for a diagnostic and for counting. */
async function coverChanges(page, origin) {
    return (await page.evaluate(() => window.__coverLog)).filter((change) => change.at >= origin);
}

const describeCovers = (changes, origin) => changes.map((change) => (change.shown ? 'showed' : 'went') + ' at ' + (change.at - origin) + ' ms').join(', ');

test('a new socket that stalls right after its upgrade answer, for 20 s while new connections pass: a tap plays within 5 s of the page connecting, and nothing plays late', async (t) => {
    await withPageThroughRelay(async ({ relay, taps }) => {
        relay.stallNextUpgrade();
        relay.cut();
        const connectedAt = await waitUntil(() => relay.upgradeStalledAt, 'the page\'s new socket to stall after its upgrade');
        let playedAt = null;

        // A tap every 250 ms until one plays; the first ones find the page covered.
        for (let index = 0; playedAt === null && Date.now() - connectedAt < 7000; ++index) {
            await sleepUntil(connectedAt, 250 * index);
            const tap = await taps.tap(notePads[index]);
            playedAt = await waitUntil(() => taps.playedAt(tap), 'the tap to play', 200).catch(() => null);
        }

        await sleepUntil(connectedAt, 20000);
        relay.resume();
        await sleep(1000);
        t.diagnostic(`a tap played ${playedAt === null ? 'never' : playedAt - connectedAt + ' ms'} after the page connected; ${taps.describe(connectedAt)}`);
        assert.ok(playedAt !== null && playedAt - connectedAt <= 5000, 'a tap played within 5 s of the page connecting');
        assert.deepEqual(taps.late().map((late) => [late.id, late.afterMs]), [], 'taps that played more than 1 s after they were made');
    });
});

test('a 3 s stall both ways whose page-to-program direction comes back 1.0, 1.2 or 1.4 s after the other: every tap the page takes after it showed the stall plays within 1.5 s, none later, and the cover shows and goes once', async (t) => {
    const promisedMs = 1500;
    const failures = [];

    for (const lagMs of [1000, 1200, 1400]) {
        await withPageThroughRelay(async ({ page, relay, taps }) => {
            relay.stall();
            const stalledAt = Date.now();
            setTimeout(() => relay.resume('down'), 3000);
            setTimeout(() => relay.resume('up'), 3000 + lagMs);

            for (let index = 0; 250 * index <= 3000 + lagMs + 2500; ++index) {
                await sleepUntil(stalledAt, 250 * index);
                await taps.tap(notePads[index]);
            }

            await sleep(promisedMs);
            const changes = await coverChanges(page, stalledAt);
            const firstShown = changes.find((change) => change.shown);
            const taken = taps.made.filter((tap) => firstShown !== undefined && tap.madeAt > firstShown.at && tap.reachedPad);
            const notPlayed = taken.filter((tap) => taps.playedAt(tap) === null || taps.playedAt(tap) - tap.madeAt > promisedMs);
            const late = taps.late(promisedMs);
            t.diagnostic(`uplink ${lagMs} ms behind: the cover ${describeCovers(changes, stalledAt)}; ${taps.describe(stalledAt)}`);

            if (notPlayed.length > 0 || late.length > 0 || changes.map((change) => change.shown).join() !== 'true,false')
                failures.push({ lagMs, notPlayed: notPlayed.map((tap) => tap.id), late: late.map((tap) => [tap.id, tap.afterMs]), covers: describeCovers(changes, stalledAt) });
        });
    }

    assert.deepEqual(failures, [], 'taken taps that did not play within 1.5 s, taps that played late, or a cover that did not show and go once');
});

test('a fader moved 0.3 s into a 4 s stall whose page-to-program direction comes back 2.5 s after the other: the arranger ends with the page\'s value', async (t) => {
    await withPageThroughRelay(async ({ page, relay, timeline }) => {
        // Fader 4 sends controller 64 on channel 1.
        const fader = '[data-control-id="cc-control-8"]';
        const controllerLines = (entries) => entries.map((entry) => entry.line).filter((line) => line.startsWith('B0 40 '));
        const lineFor = (value) => 'B0 40 ' + value.toString(16).toUpperCase().padStart(2, '0');
        await page.click('#mixer-mode-button');
        await waitForTransitions(page);
        const cap = await centreOf(page, fader + ' .fader-cap');

        relay.stall();
        const stalledAt = Date.now();
        await sleepUntil(stalledAt, 300);
        await page.mouse.move(cap.x, cap.y);
        await page.mouse.down();
        await page.mouse.move(cap.x, cap.y - 60, { steps: 3 });
        await page.mouse.up();
        const value = await page.evaluate((target) => document.querySelector(target).faderValue, fader);

        await sleepUntil(stalledAt, 4000);
        relay.resume('down');
        await sleepUntil(stalledAt, 6500);
        relay.resume('up');
        const resumedAt = Date.now();
        const caughtUpAt = await waitUntil(() => timeline.linesAfter(resumedAt).find((entry) => entry.line === lineFor(value))?.at,
                                           `controller 64 at ${value} at the output`, 4000).catch(() => null);

        await sleep(1000);
        const lines = controllerLines(timeline.lines);
        t.diagnostic(`the page shows ${value}; the output got [${lines.join(', ')}]` + (caughtUpAt === null ? '' : `, the value ${caughtUpAt - resumedAt} ms after both ways passed`));
        assert.equal(lines.at(-1), lineFor(value), 'the arranger\'s last value of the fader');
    });
});

test('a pad held while its socket alone stalls, lifted as soon as the page plays on a new socket: the note ends within 0.5 s of the lift, once', async (t) => {
    await withPageThroughRelay(async ({ page, program, relay, timeline }) => {
        const pad = '[data-control-id="control-33"]';
        const { on, off } = noteLogLines(await page.evaluate((target) => document.querySelector(target).controlConfiguration, pad));
        const { x, y } = await centreOf(page, pad);
        await page.mouse.move(x, y);
        await page.mouse.down();
        await waitUntil(() => program.outputLog() === on, 'the note-on at the output');

        relay.stallOpenConnections();
        const stalledAt = Date.now();
        await waitUntil(() => coverShown(page), 'the page to show the stall', 2500);
        await waitUntil(async () => !(await coverShown(page)) && await page.evaluate(() => window.__pageTraffic.opened === 2), 'the page to play on a new socket', 5000);
        const liftedAt = Date.now();
        await page.mouse.up();

        const endedAt = await waitUntil(() => timeline.lines.find((entry) => entry.line === off.trim())?.at, 'the note-off at the output', 5000).catch(() => null);
        // Long enough for the program to have given up on the stalled socket, which ends what it still holds.
        await sleep(4000);
        const changes = await coverChanges(page, stalledAt);
        t.diagnostic(`the cover ${describeCovers(changes, stalledAt)}; lifted at ${liftedAt - stalledAt} ms; ` +
                     `the note ended ${endedAt === null ? 'never' : (endedAt - liftedAt) + ' ms after the lift'}`);
        assert.ok(endedAt !== null && endedAt - liftedAt <= 500, 'the note ended within 0.5 s of the lift');
        assert.equal(program.outputLog(), on + off, 'one note-on and one note-off at the output');
    });
});
