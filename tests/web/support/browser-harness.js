'use strict';

// Drives Debian's Chromium through playwright-core for the page tests. Every page collects its
// console errors and page errors; a test fails on any that it did not provoke on purpose.

const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');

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

    if (options.clock)
        await page.clock.install();

    // 'paused': no page timer runs during loading, so time-outs count from a known moment.
    if (options.clock === 'paused')
        await page.clock.pauseAt(Date.now() + 1000);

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

/** Gives the page and the server a moment of real time, e.g. to show that nothing arrives. */
function settle(milliseconds = 150) {
    return new Promise((resolve) => setTimeout(resolve, milliseconds));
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

module.exports = { launchBrowser, openPage, waitUntil, settle, insecureHost, connectionErrorPatterns, centreOf, pressAndRelease };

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

module.exports.recordSocketAttempts = recordSocketAttempts;

/**
 * Registers one browser for the test file and returns withPage(options, body): a fresh
 * program stand-in and page per test. options.prepare(server) runs before the page loads;
 * options.allowedErrors lists the console errors the test provokes.
 */
function usePageFixture(test) {
    const { PageTestServer } = require('./page-test-server');
    let browser = null;

    test.before(async () => {
        browser = await launchBrowser();
    });

    test.after(async () => {
        if (browser)
            await browser.close();
    });

    return async function withPage(options, body) {
        const server = await new PageTestServer().start();

        if (options.prepare)
            options.prepare(server);

        let session = null;

        try {
            session = await openPage(browser, server, options);
            await body(Object.assign({ server }, session));
            session.assertNoUnexpectedErrors(options.allowedErrors || []);
        } finally {
            if (session)
                await session.close();
            await server.stop();
        }
    };
}

module.exports.usePageFixture = usePageFixture;
