// A page whose link turns slow and stays slow, against the real program with its virtual MIDI
// ports, through a relay on loopback that holds every byte 1.2 s each way from a moment on: the
// program refuses what comes that late, so the page must say it cannot play, and once the
// program has learnt the slower path (it hears every sample late for ten seconds) the page
// plays again, each tap as late as the path makes it and no later. Runs inside an isolated
// network namespace.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { useBrowser } = require('../support/browser-harness');
const { notePads } = require('../support/output-timeline');
const { sleepUntil, coverShownSince, withPageThroughRelay } = require('../support/link-under-test');

const browser = useBrowser(test);

const pathDelayMs = 1200;
// The program tells the page within its heartbeat's pace once the page's stamps come late,
// and the heartbeat itself takes the slow path.
const shownWithinMs = 5000;
const playsAgainWithinMs = 15000;
const tapEveryMs = 500;

test('a link that turns slow (1.2 s each way) and stays so: the page shows within 5 s that it cannot play, plays again within 15 s, and no tap plays later than the path makes it', async (t) => {
    await withPageThroughRelay(browser(), {}, {}, async ({ page, relay, taps }) => {
        relay.setDelay(pathDelayMs);
        const slowAt = Date.now();

        for (let index = 0; index * tapEveryMs + 300 <= playsAgainWithinMs + 3000; ++index) {
            await sleepUntil(slowAt, index * tapEveryMs + 300);
            await taps.tap(notePads[index]);
        }

        // The last tap has had its way through the slow path and a second more.
        await sleepUntil(taps.made.at(-1).madeAt, 2 * pathDelayMs + 1000);
        const shownAt = await coverShownSince(page, slowAt);
        const covers = (await page.evaluate(() => window.__coverLog)).filter((change) => change.at >= slowAt);
        const lastChange = covers.at(-1);
        const playsAgainAt = lastChange && !lastChange.shown ? lastChange.at : null;
        const played = taps.played();

        t.diagnostic(`cannot play shown after ${shownAt === null ? 'never' : shownAt - slowAt + ' ms'}; ` +
                     `the cover ${covers.map((change) => (change.shown ? 'showed' : 'went') + ' at ' + (change.at - slowAt) + ' ms').join(', ')}; ` +
                     `the first tap that played was made ${played.length === 0 ? 'never' : played[0].madeAt - slowAt + ' ms'} after the link turned slow; ${taps.describe(slowAt)}`);

        assert.deepEqual(taps.late(pathDelayMs + 1000).map((tap) => [tap.id, tap.afterMs]), [], 'taps that played more than 1 s later than the path made them');
        assert.ok(shownAt !== null && shownAt - slowAt <= shownWithinMs, 'the page showed within 5 s that it cannot play');
        assert.ok(playsAgainAt !== null && playsAgainAt - slowAt <= playsAgainWithinMs, 'the page played again within 15 s');

        // Past the moment it had to show it, the page takes only taps that play; and from the
        // moment it plays again it takes them.
        const lost = taps.made.filter((tap) => tap.madeAt - slowAt > shownWithinMs && tap.reachedPad && taps.playedAt(tap) === null);
        assert.deepEqual(lost.map((tap) => tap.id), [], 'taps the page took without showing that it could not play them');
        assert.ok(taps.made.filter((tap) => tap.madeAt > playsAgainAt).every((tap) => tap.reachedPad), 'every tap after the page played again reached its pad');
    });
});
