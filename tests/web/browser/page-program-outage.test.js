// A real outage between a page and the real program with its virtual MIDI ports: the program on
// a host of its own (a network namespace joined to the test's by a veth pair), its link taken
// down for 20 s, so that every packet is lost and TCP backs off as it does on a network that
// fails. The page shows it cannot play, nothing tapped meanwhile ever plays, and the page plays
// again within 4 s of the link's return. Runs inside an isolated network namespace.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { useBrowser } = require('../support/browser-harness');
const { Program, programPort, withArrangerPorts } = require('../support/program-under-test');
const { ProgramHost } = require('../support/program-host');
const { notePads } = require('../support/output-timeline');
const { stallErrorPatterns, sleep, sleepUntil, coverShownSince, withPlayingPage } = require('../support/link-under-test');

const browser = useBrowser(test);

const outageMs = 20000;
const stallShownWithinMs = 2000;
const playsWithinMs = 4000;

// What the page's requests meet while no packet passes, and when the page gives up on one.
const outageErrorPatterns = stallErrorPatterns.concat([/net::ERR_(TIMED_OUT|CONNECTION_TIMED_OUT|ADDRESS_UNREACHABLE|NETWORK_CHANGED|ABORTED)/]);

test('the link to the program down for 20 s: the page shows the stall within 2 s, no tap made meanwhile plays, and the page plays within 4 s of the link\'s return', async (t) => {
    const host = await new ProgramHost().create();
    const program = new Program(withArrangerPorts, { host });

    try {
        await program.start();
        await withPlayingPage(browser(), program, { host: host.address, port: programPort }, { allowedErrors: outageErrorPatterns }, async ({ page, taps, timeline }) => {
            // Pads tapped while the link is down, and others once it is back.
            const duringPads = notePads.slice(0, 8);
            const afterPads = notePads.slice(8);
            const playedDuring = () => timeline.lines.filter((entry) => taps.made.some((tap) => duringPads.includes(tap.id) && tap.on === entry.line));

            await host.takeDown();
            const downAt = Date.now();

            for (let index = 0; index * 500 < outageMs; ++index) {
                await sleepUntil(downAt, index * 500);
                await taps.tap(duringPads[index % duringPads.length]);
            }

            await sleepUntil(downAt, outageMs);
            await host.bringUp();
            const upAt = Date.now();
            let firstAt = null;

            for (let index = 0; firstAt === null && Date.now() - upAt < 2 * playsWithinMs; ++index) {
                await taps.tap(afterPads[index % afterPads.length]);
                await sleep(200);
                const first = timeline.linesAfter(upAt).find((entry) => taps.made.some((tap) => afterPads.includes(tap.id) && tap.on === entry.line));
                firstAt = first ? first.at : null;
            }

            // Whatever TCP still held of the outage has come by now.
            await sleep(1000);
            const shownAt = await coverShownSince(page, downAt);
            t.diagnostic(`stall shown after ${shownAt === null ? 'never' : shownAt - downAt + ' ms'}; ` +
                         `the first tap played ${firstAt === null ? 'never' : firstAt - upAt + ' ms'} after the link came back; ` +
                         `taps during the outage that played: ${playedDuring().length}`);

            assert.deepEqual(playedDuring().map((entry) => entry.line), [], 'notes of taps made while the link was down');
            assert.ok(shownAt !== null && shownAt - downAt <= stallShownWithinMs, 'the page showed the stall within 2 s');
            assert.ok(firstAt !== null && firstAt - upAt <= playsWithinMs, 'the page played within 4 s of the link\'s return');
        });
    } finally {
        await program.stop();
        program.remove();
        await host.remove();
    }
});
