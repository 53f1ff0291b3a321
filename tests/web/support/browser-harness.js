'use strict';

// Drives Debian's Chromium through playwright-core for the page tests. Every page collects its
// console errors and page errors; a test fails on any that it did not provoke on purpose.

const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');

const { PageTestServer } = require('./page-test-server');

const insecureHost = 'corvanta-page.test';

async function launchBrowser() {
    return chromium.launch({
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: [
            '--no-sandbox',
            '--disable-gpu',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            '--no-first-run',
            // A name that is not loopback makes the page an insecure origin, as on a phone in the LAN.
            '--host-resolver-rules=MAP ' + insecureHost + ' 127.0.0.1',
        ],
    });
}

/**
 * Opens the page in a fresh context. Options: viewport, hasTouch, host ('127.0.0.1' or the
 * insecure name), clock (true: install the fake clock before loading; 'paused': and stop it),
 * initScript, beforeLoad (an async function given the page), waitForReady.
 */
async function openPage(browser, server, options = {}) {
    const context = await browser.newContext({
        viewport: options.viewport || { width: 1600, height: 1000 },
        hasTouch: options.hasTouch === true,
    });
    const page = await context.newPage();
    const errors = [];

    page.on('console', (message) => {
        if (message.type() === 'error')
            errors.push(message.text());
    });
    page.on('pageerror', (error) => errors.push('page error: ' + error.message));

    await page.addInitScript(recordPageTraffic);

    if (options.clock)
        await page.clock.install();

    // 'paused': no page timer runs during loading, so time-outs count from a known moment.
    if (options.clock === 'paused')
        await page.clock.pauseAt(Date.now() + 1000);

    if (options.clock && typeof server.sendHeartbeats === 'function')
        keepHeardWhileClockRuns(page, server);

    if (options.initScript)
        await page.addInitScript(options.initScript);

    // For what must be in place before the page's scripts run, such as functions exposed to it.
    if (options.beforeLoad)
        await options.beforeLoad(page);

    const host = options.host || '127.0.0.1';
    await page.goto('http://' + host + ':' + server.port + (options.path || '/'));

    if (options.waitForReady !== false)
        await waitUntil(() => page.evaluate(() => document.body.classList.contains('corvanta-ready')), 'the surface to become ready');

    return {
        context,
        page,
        errors,
        /** Fails on any console or page error that no pattern in allowed matches. */
        assertNoUnexpectedErrors(allowed = []) {
            const unexpected = errors.filter((text) => !allowed.some((pattern) => pattern.test(text)));
            assert.deepEqual(unexpected, [], 'unexpected console or page errors');
        },
        close: () => context.close(),
    };
}

/**
 * The stand-in's heartbeats come on real time, while a test that moves the page's clock on by
 * seconds at once would leave the page a gap without one, and the page would rightly see a
 * stall. So the page's clock moves on at most a second at a time, and before a step that would
 * take it a second past the last heartbeat the page hears one, as it would from the program
 * while that time passed.
 */
function keepHeardWhileClockRuns(page, server) {
    const runFor = page.clock.runFor.bind(page.clock);
    const maximumGapMs = 1000;

    page.clock.runFor = async (milliseconds) => {
        for (let remaining = milliseconds; remaining > 0; remaining -= maximumGapMs) {
            const step = Math.min(remaining, maximumGapMs);
            const heardAgo = await page.evaluate(() => performance.now() - window.__pageTraffic.lastHeartbeatAt);

            if (heardAgo + step >= maximumGapMs && server.heartbeatsEnabled && server.sessions.size > 0) {
                const heard = await page.evaluate(() => window.__pageTraffic.heartbeats);
                server.sendHeartbeats();
                await waitUntil(() => page.evaluate((before) => window.__pageTraffic.heartbeats > before
                                                                || !window.__pageTraffic.sockets.some((socket) => socket.readyState === WebSocket.OPEN), heard),
                                'a heartbeat to reach the page');
            }

            await runFor(step);
        }
    };
}

/** Polls in real time (not the page's clock, which a test may have stopped). */
async function waitUntil(condition, description, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;

    for (;;) {
        const value = await condition();

        if (value)
            return value;

        if (Date.now() > deadline)
            throw new Error('Timed out waiting for ' + description);

        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

/**
 * Runs inside the page before its scripts: records every request it starts and whether its
 * answer has been read, its WebSockets, every message it sends on one and how many it has received.
 * The program's heartbeats are counted apart (`heartbeats`): what a test waits for is a push the
 * page handled, which heartbeats come between at any time; and sentByPage leaves out the page's
 * heartbeats, for the same reason.
 * What the page did or did not do can then be checked in the page at once, instead of waiting a
 * while to see whether something arrives at the server.
 */
function recordPageTraffic() {
    const traffic = { requests: [], sent: [], received: 0, heartbeats: 0, lastHeartbeatAt: -Infinity, opened: 0, sockets: [] };
    const isHeartbeat = (data) => typeof data === 'string' && /^\{"(type|action)":"heartbeat"/.test(data);
    window.__pageTraffic = traffic;

    // A test that stops the page's clock stops the page's stamps with it ("madeAt", on the
    // page's steady clock), while the program's clock runs on: every command would seem older
    // than the one before, and the program would drop it as held back by a stalled link. A
    // phone's steady clock never stops; so each stamp is put on the real one (taken here, before
    // a fake clock is installed), as far back as the page's own clock says it was made. Without a
    // fake clock this changes nothing.
    const realNow = performance.now.bind(performance);
    const onRealClock = (data) => {
        if (typeof data !== 'string' || !data.includes('"madeAt"'))
            return data;

        const message = JSON.parse(data);

        if (typeof message.madeAt !== 'number')
            return data;

        message.madeAt = realNow() - (performance.now() - message.madeAt);
        return JSON.stringify(message);
    };

    const pageFetch = window.fetch;
    window.fetch = function (resource, ...rest) {
        const request = { url: String(resource && resource.url ? resource.url : resource), settled: false };
        traffic.requests.push(request);
        const settled = () => { request.settled = true; };
        const result = pageFetch.call(this, resource, ...rest);
        result.then((response) => response.clone().arrayBuffer()).then(settled, settled);
        return result;
    };

    const PageWebSocket = window.WebSocket;
    window.WebSocket = class extends PageWebSocket {
        constructor(...args) {
            super(...args);
            traffic.sockets.push(this);
            // Registered before the page's own handlers, which then run in the same task.
            this.addEventListener('open', () => { ++traffic.opened; });
            this.addEventListener('message', (event) => {
                if (isHeartbeat(event.data)) {
                    ++traffic.heartbeats;
                    traffic.lastHeartbeatAt = performance.now();
                }
                else
                    ++traffic.received;
            });
        }

        send(data) {
            const stamped = onRealClock(data);

            if (this.readyState === PageWebSocket.OPEN)
                traffic.sent.push(String(stamped));
            return super.send(stamped);
        }
    };
}

/** The commands the page has sent on its WebSockets so far, as the texts it sent: all but its heartbeats. */
function sentByPage(page) {
    return page.evaluate(() => window.__pageTraffic.sent.filter((text) => !text.startsWith('{"action":"heartbeat"')));
}

/** Waits until the page has handled count WebSocket messages in all. */
function waitForReceived(page, count) {
    return waitUntil(() => page.evaluate((expected) => window.__pageTraffic.received >= expected, count), `the page to receive ${count} messages`);
}

/** How many WebSocket messages the page has received so far. */
function receivedByPage(page) {
    return page.evaluate(() => window.__pageTraffic.received);
}

/**
 * Waits until a WebSocket of the page has opened and brought the program's heartbeat, so that a
 * press can reach the program: the page plays on a socket only from then on.
 */
function waitForPageSocket(page) {
    return waitUntil(() => page.evaluate(() => window.__pageTraffic.opened > 0 && window.__pageTraffic.heartbeats > 0
                                               && window.corvantaPage.state.get('linkState') === 'live'), 'the page\'s socket to open and play');
}

/** Waits until every request the page started has its answer read or has failed, except those whose URL matches ignored. */
function waitForPageRequests(page, ignored = null) {
    return waitUntil(() => page.evaluate((pattern) => window.__pageTraffic.requests.every((request) => request.settled
                                                                                         || (pattern !== null && new RegExp(pattern).test(request.url))),
                                         ignored === null ? null : ignored.source),
                     'the page\'s requests to finish');
}

/** How many requests the page has started whose URL contains path. */
function requestsStartedByPage(page, path) {
    return page.evaluate((part) => window.__pageTraffic.requests.filter((request) => request.url.includes(part)).length, path);
}

/** Waits until no style transition runs any more: they run on real time, not on the page's clock. */
function waitForTransitions(page) {
    // getAnimations() applies pending style changes first, so a transition just asked for is seen.
    return waitUntil(() => page.evaluate(() => document.getAnimations().every((animation) => !(animation instanceof CSSTransition))),
                     'the transitions to end');
}

/** The text of the page's toast while it shows, else null. */
function shownToast(page) {
    return page.evaluate(() => {
        const element = document.getElementById('settings-toast');
        return element.hidden ? null : element.textContent;
    });
}

// Errors that a test provokes by stopping the program.
const connectionErrorPatterns = [
    /WebSocket connection to .* failed/,
    // Refused once the port is closed; reset, closed or empty for a request in flight when it closes.
    /net::ERR_(CONNECTION_REFUSED|CONNECTION_RESET|CONNECTION_CLOSED|EMPTY_RESPONSE|SOCKET_NOT_CONNECTED)/,
];

/** The centre of an element in page coordinates, with its left and right edges. */
function centreOf(page, selector) {
    return page.evaluate((target) => {
        const box = document.querySelector(target).getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2, left: box.left, right: box.right };
    }, selector);
}

/** A mouse click in the middle of an element, as a press and a release. */
async function pressAndRelease(page, selector) {
    const { x, y } = await centreOf(page, selector);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
}

/** Records every WebSocket attempt and close with the page clock's time, for back-off checks. */
function recordSocketAttempts() {
    window.__socketLog = [];
    const PageWebSocket = window.WebSocket;
    window.WebSocket = class extends PageWebSocket {
        constructor(...args) {
            super(...args);
            window.__socketLog.push(['attempt', Date.now()]);
            this.addEventListener('close', () => window.__socketLog.push(['close', Date.now()]));
        }
    };
}

/** Launches one browser before the first test of the file and closes it after the last; returns a function that gives it. */
function useBrowser(test) {
    let browser = null;

    test.before(async () => {
        browser = await launchBrowser();
    });

    test.after(async () => {
        if (browser)
            await browser.close();
    });

    return () => browser;
}

/**
 * Opens the page (see openPage), hands the session to body, then fails on any console or page
 * error that options.allowedErrors does not list, and closes the page whatever happened.
 */
async function withOpenPage(browser, server, options, body) {
    let session = null;

    try {
        session = await openPage(browser, server, options);
        await body(session);
        session.assertNoUnexpectedErrors(options.allowedErrors || []);
    } finally {
        if (session)
            await session.close();
    }
}

/**
 * A fresh program stand-in and a page on it for body, which gets the server with the session.
 * options.prepare(server) runs before the page loads; the other options are openPage's and
 * allowedErrors, the console errors that body provokes.
 */
async function withStandInPage(browser, options, body) {
    const server = await new PageTestServer().start();

    try {
        if (options.prepare)
            options.prepare(server);

        await withOpenPage(browser, server, options, (session) => body(Object.assign({ server }, session)));
    } finally {
        await server.stop();
    }
}

/** Registers one browser for the test file and returns withPage(options, body): withStandInPage on that browser. */
function usePageFixture(test) {
    const browser = useBrowser(test);
    return (options, body) => withStandInPage(browser(), options, body);
}

module.exports = {
    launchBrowser, useBrowser, openPage, withOpenPage, withStandInPage, usePageFixture, waitUntil, insecureHost, connectionErrorPatterns,
    centreOf, pressAndRelease, sentByPage, receivedByPage, waitForReceived, waitForPageRequests, requestsStartedByPage, waitForTransitions,
    waitForPageSocket, recordSocketAttempts, shownToast,
};
