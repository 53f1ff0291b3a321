'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, sentByPage, recordSocketAttempts, connectionErrorPatterns, waitForPageRequests, requestsStartedByPage } = require('../support/browser-harness');
const { errorReply } = require('../support/page-test-server');

const withPage = usePageFixture(test);

const socketLog = (page) => page.evaluate(() => window.__socketLog.slice());
const overlayShown = (page) => page.evaluate(() => !document.getElementById('bridge-unavailable-overlay').hidden);
// Which of the link's covers shows: 'connecting', 'stalled', 'slow', 'unavailable', or null.
const linkCover = (page) => page.evaluate(() => {
    const overlay = document.getElementById('bridge-unavailable-overlay');
    return overlay.hidden ? null : overlay.getAttribute('data-link-cover');
});

/** Lets the page's failed connection and availability check finish; they take real, not page, time. */
async function waitForCloses(page, count) {
    await waitUntil(async () => (await socketLog(page)).filter(([event]) => event === 'close').length >= count, `${count} socket closes`);
    await waitForPageRequests(page);
}

test('with the program stopped the page shows it is connecting, says the program is unavailable at the third failed check, and reconnects back off', async () => {
    await withPage({ clock: 'paused', initScript: recordSocketAttempts, allowedErrors: connectionErrorPatterns }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        const port = server.port;

        await server.stop();
        await waitForCloses(page, 1);
        assert.equal(await linkCover(page), 'connecting', 'after the first failed check');

        const expectedDelays = [500, 750, 1125, 1688, 2532, 3000, 3000];
        const measuredDelays = [];

        for (const [index, delay] of expectedDelays.entries()) {
            const before = (await socketLog(page)).length;
            await page.clock.runFor(delay - 1);
            assert.equal((await socketLog(page)).length, before, `no attempt before ${delay} ms`);
            await page.clock.runFor(1);
            await waitForCloses(page, index + 2);

            const log = await socketLog(page);
            const closes = log.filter(([event]) => event === 'close');
            const attempts = log.filter(([event]) => event === 'attempt');
            measuredDelays.push(attempts[index + 1][1] - closes[index][1]);

            if (index === 0)
                assert.equal(await linkCover(page), 'connecting', 'after the second failed check');
            if (index === 1)
                assert.equal(await linkCover(page), 'unavailable', 'after the third failed check');
        }

        assert.deepEqual(measuredDelays, expectedDelays);

        const shown = await page.evaluate(() => ({
            text: document.getElementById('bridge-unavailable-overlay').innerText.split('\n').filter(Boolean),
            disabled: ['mixer-mode-button', 'browsers-mode-button', 'settings-button'].map((id) => document.getElementById(id).disabled),
        }));
        assert.deepEqual(shown, { text: ['Corvanta unavailable', 'Start Corvanta on your computer.'], disabled: [true, true, true] });

        // The program comes back: the next attempt opens, the overlay goes and the back-off starts again.
        await server.start(port);
        await page.clock.runFor(3000);
        await waitUntil(() => server.sessions.size === 1, 'the page to reconnect');
        await waitUntil(async () => !(await overlayShown(page)), 'the overlay to go');
        assert.deepEqual(await page.evaluate(() => ['mixer-mode-button', 'browsers-mode-button', 'settings-button'].map((id) => document.getElementById(id).disabled)),
                         [false, false, false]);

        const closesBefore = (await socketLog(page)).filter(([event]) => event === 'close').length;
        await server.stop();
        await waitForCloses(page, closesBefore + 1);
        const attemptsBefore = (await socketLog(page)).filter(([event]) => event === 'attempt').length;
        await page.clock.runFor(500);
        await waitUntil(async () => (await socketLog(page)).filter(([event]) => event === 'attempt').length === attemptsBefore + 1, 'a reconnect after 500 ms');
    });
});

test('failed checks never show the overlay while the socket is open', async () => {
    await withPage({
        clock: 'paused',
        allowedErrors: [/status of 503/],
    }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        server.setRoute('GET /api/connection-state', () => errorReply('Busy.', 503));

        for (let poll = 0; poll < 4; ++poll) {
            await page.clock.runFor(3000);
            await waitForPageRequests(page);
        }

        assert.ok(server.requestsTo('GET', '/api/connection-state').filter((request) => !request.aborted).length >= 4);
        assert.equal(await overlayShown(page), false);
    });
});

test('page hide stops both polls and closes the socket; a back/forward-cache restore or becoming visible starts them again', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        const polls = () => ({
            feedback: server.requestsTo('GET', '/api/feedback-state').length,
            availability: server.requestsTo('GET', '/api/connection-state').length,
        });
        // Started in the page, so a request that never leaves it is known at once.
        const pollsStarted = async () => ({
            feedback: await requestsStartedByPage(page, '/api/feedback-state'),
            availability: await requestsStartedByPage(page, '/api/connection-state'),
        });

        for (const resume of [
            () => page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }))),
            () => page.evaluate(() => document.dispatchEvent(new Event('visibilitychange'))),
        ]) {
            await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
            await waitUntil(() => server.sessions.size === 0, 'the socket to close');
            const hidden = await pollsStarted();
            await page.clock.runFor(7000);
            assert.deepEqual(await pollsStarted(), hidden, 'no polling while hidden');
            assert.equal(server.sessions.size, 0, 'no reconnect while hidden');

            await resume();
            await waitUntil(() => server.sessions.size === 1, 'the socket to reopen');
            const resumed = polls();
            await page.clock.runFor(3000);
            await waitUntil(() => polls().feedback > resumed.feedback && polls().availability > resumed.availability, 'both polls to run again');
        }
    });
});

test('control mappings that never arrive give up after five seconds and the surface shows the defaults', async () => {
    await withPage({
        clock: 'paused',
        waitForReady: false,
        prepare: (server) => server.setRoute('POST /api/control-configuration', () => new Promise(() => {})),
    }, async ({ page, server }) => {
        const ready = () => page.evaluate(() => document.body.classList.contains('corvanta-ready'));
        await waitUntil(() => server.requestsTo('POST', '/api/control-configuration').length === 1, 'the list request');
        await waitUntil(() => server.requestsTo('GET', '/api/feedback-state').length >= 1, 'the first feedback state');
        await waitForPageRequests(page, /\/api\/control-configuration$/);
        assert.equal(await ready(), false);

        await page.clock.runFor(4800);
        await waitForPageRequests(page, /\/api\/control-configuration$/);
        assert.equal(await ready(), false, 'still waiting before five seconds');

        await page.clock.runFor(300);
        await waitUntil(ready, 'the surface to show');
        const shown = await page.evaluate(() => ({
            label: document.querySelector('[data-control-id="control-5"]').textContent,
            toast: document.getElementById('settings-toast').textContent,
            status: document.getElementById('connection-status').textContent,
        }));
        assert.deepEqual(shown, { label: 'User 5', toast: 'Could not load control mappings', status: 'Could not load control mappings' });
        await waitUntil(() => server.requestsTo('POST', '/api/control-configuration')[0].aborted, 'the request to be aborted');
    });
});

test('page hide aborts a configuration request in flight', async () => {
    await withPage({
        waitForReady: false,
        prepare: (server) => server.setRoute('POST /api/control-configuration', () => new Promise(() => {})),
    }, async ({ page, server }) => {
        await waitUntil(() => server.requestsTo('POST', '/api/control-configuration').length === 1, 'the list request');
        await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true })));
        await waitUntil(() => server.requestsTo('POST', '/api/control-configuration')[0].aborted, 'the request to be aborted');
    });
});

test('when the program\'s heartbeats stop the stall is announced over inert controls; once the program answers the page connects again and plays only after the new socket\'s heartbeat', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        await waitUntil(async () => (await linkCover(page)) === null, 'the page to play');
        const stalledSession = Array.from(server.sessions)[0];
        const inert = () => page.evaluate(() => ['top-workspace-swipe-region', 'mixer-mode-button', 'settings-button'].map((id) => document.getElementById(id).inert)
            .concat(document.querySelector('.button-layout').inert));

        server.heartbeatsEnabled = false;
        await page.clock.runFor(1499);
        assert.equal(await linkCover(page), null, 'not before 1.5 s of silence');
        await page.clock.runFor(1);
        assert.equal(await linkCover(page), 'stalled');
        assert.deepEqual(await page.evaluate(() => {
            const overlay = document.getElementById('bridge-unavailable-overlay');
            return { role: overlay.getAttribute('role'), text: overlay.innerText.split('\n').filter(Boolean) };
        }), { role: 'alert', text: ['Network stalled', 'Corvanta is running, but the network is not passing.'] });
        assert.deepEqual(await inert(), [true, true, true, true]);

        // The program answers the next check, a second later: the stalled socket goes at once.
        await page.clock.runFor(1000);
        await waitUntil(() => !stalledSession.open && server.sessions.size === 1, 'the stalled socket replaced by a new one');
        assert.equal(await linkCover(page), 'connecting', 'covered until the new socket brings a heartbeat');
        // The cover that was shown stays opaque as it changes, and says at once why.
        assert.deepEqual(await page.evaluate(() => {
            const overlay = document.getElementById('bridge-unavailable-overlay');
            return { opacity: getComputedStyle(overlay).opacity, text: overlay.innerText.split('\n').filter(Boolean) };
        }), { opacity: '1', text: ['Connecting…', 'Reaching Corvanta on your computer.'] });
        await page.evaluate(() => window.corvantaPage.sendControlNote({ id: 'control-33', messageNumber: 60, midiChannel: 1 }, true, null));
        assert.deepEqual(await sentByPage(page), [], 'nothing new is sent into a socket that has not brought a heartbeat');

        server.heartbeatsEnabled = true;
        server.sendHeartbeats();
        await waitUntil(async () => (await linkCover(page)) === null, 'the cover to go at the heartbeat');
        assert.deepEqual(await inert(), [false, false, false, false]);
    });
});

test('shown again, the page keeps a socket the program is heard on, and replaces a stalled one, covered until the new one plays', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        await waitUntil(async () => (await linkCover(page)) === null, 'the page to play');
        const live = Array.from(server.sessions)[0];
        const showAgain = () => page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));

        await showAgain();
        assert.equal(live.open, true, 'the live socket is kept');
        assert.equal(await linkCover(page), null);

        server.heartbeatsEnabled = false;
        await page.clock.runFor(1500);
        assert.equal(await linkCover(page), 'stalled');
        await showAgain();
        await waitUntil(() => !live.open && server.sessions.size === 1, 'a new socket in place of the stalled one');
        assert.equal(await linkCover(page), 'connecting');

        server.heartbeatsEnabled = true;
        server.sendHeartbeats();
        await waitUntil(async () => (await linkCover(page)) === null, 'the cover to go at the new socket\'s heartbeat');
    });
});
