// The arranger's browser panels against the program stand-in: pages, swipes on a touch screen,
// taps, pending styles, the middle panel's chooser and the panel assignments.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, centreOf, shownToast, waitForPageRequests } = require('../support/browser-harness');
const { multiLineJson, errorReply } = require('../support/page-test-server');
const { touchScreen } = require('../support/touch-input');

const withPage = usePageFixture(test);

const styleFiles = Array.from({ length: 41 }, (unused, index) => ({ path: '/Pop/Style ' + (index + 1) + '.sty', directory: false }));

/** The stand-in's arranger: 41 styles in /Pop/, and routes that open folders and record activations. */
function arrangerProgram({ activate } = {}) {
    return (server) => {
        Object.assign(server.tomberBrowsers, {
            connected: true,
            tempoBpm: 100,
            styles: { currentDirectory: '/Pop/', activePath: '/Pop/Style 1.sty', items: styleFiles },
            presets: { currentDirectory: '/', activePath: '', items: [{ path: '/Organ.prs', directory: false }] },
            banks: { currentDirectory: '/', activePath: '', items: [{ path: '/Live.bnk', directory: false }, { path: '/Sets/', directory: true }] },
            lyrics: { currentDirectory: '/', activePath: '', items: [{ path: '/Song.txt', directory: false }] },
        });
        server.setRoute('POST /api/tomber-browser-path', (request) => {
            const { browser, path } = JSON.parse(request.body);
            server.tomberBrowsers[browser].currentDirectory = path;
            return { body: multiLineJson(server.tomberBrowsers) };
        });
        server.setRoute('POST /api/tomber-activate', activate || (() => ({ body: multiLineJson(server.tomberBrowsers) })));
        server.setRoute('POST /api/interface-settings', (request) => {
            server.feedbackState.tomberPanelAssignments = JSON.parse(request.body).assignments;
            return { body: '{"ok":true}' };
        });
    };
}

const panel = (slot) => `.tomber-browser-panel[data-panel-slot="${slot}"]`;

function bar(page, slot) {
    return page.evaluate((selector) => Array.from(document.querySelectorAll(selector + ' .tomber-browser-pagination button')).map((button) =>
        button.textContent + (button.disabled ? ' (disabled)' : '') + (button.getAttribute('aria-current') === 'page' ? ' (current)' : '')), panel(slot));
}

/** The number of the first entry in view, which tells the page shown. */
function firstNumberInView(page, slot) {
    return page.evaluate((selector) => {
        const list = document.querySelector(selector + ' .tomber-browser-list').getBoundingClientRect();
        const inView = Array.from(document.querySelectorAll(selector + ' .tomber-browser-track .tomber-browser-entry')).find((entry) => {
            const box = entry.getBoundingClientRect();
            return box.left >= list.left - 1 && box.right <= list.right + 1;
        });
        return inView ? Number(inView.querySelector('.tomber-entry-number').textContent) : null;
    }, panel(slot));
}

async function settled(page) {
    await waitUntil(() => page.evaluate(() => document.querySelector('.tomber-browser-panel.is-animating') === null
        && document.getAnimations().every((animation) => animation.playState !== 'running' || animation.effect.getTiming().iterations === Infinity)), 'the panels to settle');
}

async function showBrowsersPage(page) {
    await page.click('#browsers-mode-button');
    await settled(page);
}

/** One finger moved across the screen in steps, as real touch events. */
async function touchSwipe(page, start, dx, dy) {
    const screen = await touchScreen(page.context(), page);
    const finger = (fraction) => ({ id: 1, x: start.x + dx * fraction, y: start.y + dy * fraction });
    await screen.start(finger(0));

    for (let step = 1; step <= 10; ++step)
        await screen.move(finger(step / 10));

    await screen.end();
    await settled(page);
}

test('41 styles make five pages; the bar groups them by four', async () => {
    await withPage({ prepare: arrangerProgram() }, async ({ page }) => {
        await showBrowsersPage(page);
        assert.deepEqual(await bar(page, 0), ['BACK', 'PREV (disabled)', 'Page 1 (current)', 'Page 2', 'Page 3', 'Page 4', 'NEXT']);

        await page.click(panel(0) + ' .tomber-next');
        await settled(page);
        assert.deepEqual(await bar(page, 0), ['BACK', 'PREV', 'Page 5 (current)', 'NEXT (disabled)']);
        assert.equal(await firstNumberInView(page, 0), 41);

        await page.click(panel(0) + ' .tomber-previous');
        await settled(page);
        assert.deepEqual(await bar(page, 0), ['BACK', 'PREV (disabled)', 'Page 1 (current)', 'Page 2', 'Page 3', 'Page 4', 'NEXT']);
    });
});

test('swipes: 170 pixels across turn the page, less snaps back; 170 down opens the parent folder, 160 does not', async () => {
    await withPage({ prepare: arrangerProgram(), hasTouch: true }, async ({ page, server }) => {
        await showBrowsersPage(page);
        const centre = await centreOf(page, panel(0) + ' .tomber-browser-list');
        const folderRequests = () => server.requestsTo('POST', '/api/tomber-browser-path').map((request) => JSON.parse(request.body));

        const cases = [
            { what: '160 to the left', dx: -160, dy: 0, first: 1 },
            { what: '170 to the left', dx: -170, dy: 0, first: 11 },
            { what: '200 to the left', dx: -200, dy: 20, first: 21 },
            { what: '170 to the right', dx: 170, dy: 0, first: 11 },
            { what: '160 down', dx: 0, dy: 160, first: 11 },
        ];

        for (const { what, dx, dy, first } of cases) {
            await touchSwipe(page, centre, dx, dy);
            assert.equal(await firstNumberInView(page, 0), first, what);
        }

        assert.deepEqual(folderRequests(), []);
        await touchSwipe(page, { x: centre.x, y: centre.y - 100 }, 0, 170);
        await waitUntil(async () => (await bar(page, 0))[0] === 'BACK (disabled)', 'the parent folder');
        assert.deepEqual(folderRequests(), [{ browser: 'styles', path: '/' }]);

        // At the top folder a swipe down only snaps back.
        await touchSwipe(page, { x: centre.x, y: centre.y - 100 }, 0, 170);
        assert.deepEqual(folderRequests(), [{ browser: 'styles', path: '/' }]);
        assert.equal(server.requestsTo('POST', '/api/tomber-activate').length, 0, 'no swipe activated an entry');
    });
});

const pendingMarks = (page) => page.evaluate(() => Array.from(document.querySelectorAll('.tomber-browser-track .tomber-browser-entry.is-pending'))
    .map((entry) => entry.closest('.tomber-browser-panel').getAttribute('data-panel-slot') + ' ' + entry.getAttribute('aria-label')));

const styleEntry = (name) => panel(0) + ` .tomber-browser-track .tomber-browser-entry[aria-label="Select /Pop/${name}.sty"]`;

test('a tap activates an entry once; a style the arranger has not confirmed stays pending until it reports a new style', async () => {
    await withPage({ prepare: arrangerProgram(), hasTouch: true }, async ({ page, server }) => {
        await showBrowsersPage(page);
        const target = await centreOf(page, styleEntry('Style 3'));
        await page.touchscreen.tap(target.x, target.y);
        await waitUntil(() => server.requestsTo('POST', '/api/tomber-activate').length === 1, 'the activation');
        await waitForPageRequests(page);

        // The program answered without a new style revision: the arranger has not confirmed it yet.
        assert.deepEqual(await pendingMarks(page), ['2 Select /Pop/Style 3.sty', '0 Select /Pop/Style 3.sty']);
        assert.deepEqual(server.requestsTo('POST', '/api/tomber-activate').map((request) => JSON.parse(request.body)), [{ browser: 'styles', path: '/Pop/Style 3.sty' }]);
        assert.equal(await shownToast(page), null);

        // A reply without a new style leaves the mark; one with a higher revision ends it.
        server.push({ type: 'tomber-state-changed', browserDataChanged: true });
        await page.evaluate(() => window.corvantaPage.refreshTomberBrowsers());
        assert.equal((await pendingMarks(page)).length, 2);

        Object.assign(server.tomberBrowsers, { stylesFeedbackRevision: 1 });
        server.tomberBrowsers.styles.activePath = '/Pop/Style 3.sty';
        server.push({ type: 'tomber-state-changed', browserDataChanged: true });
        await waitUntil(async () => (await pendingMarks(page)).length === 0, 'the pending mark to end');
        assert.equal(await page.evaluate((selector) => document.querySelector(selector + ' .is-selected').getAttribute('aria-label'), panel(0)), 'Select /Pop/Style 3.sty');
    });
});

test('a folder or file the program refuses, or does not answer in time, says why; the list comes back and no style stays pending', async () => {
    const noAnswer = () => new Promise(() => {});
    const cases = [
        { what: 'a folder the arranger did not open', route: 'POST /api/tomber-browser-path', press: panel(0) + ' .tomber-back',
          answer: () => errorReply('Tomber did not open this folder. This browser may currently be read-only.', 409),
          shown: 'Tomber did not open this folder. This browser may currently be read-only.' },
        { what: 'a folder not answered', route: 'POST /api/tomber-browser-path', press: panel(0) + ' .tomber-back', answer: noAnswer,
          shown: 'Corvanta did not answer in time.' },
        { what: 'a style with the arranger gone', route: 'POST /api/tomber-activate', press: styleEntry('Style 3'),
          answer: () => errorReply('Tomber API is not connected.', 503), shown: 'Tomber API is not connected.' },
        { what: 'a style refused without a reason', route: 'POST /api/tomber-activate', press: styleEntry('Style 3'),
          answer: () => ({ status: 500, contentType: 'text/plain', body: 'Internal error' }), shown: 'The file was not selected.' },
        { what: 'a style not answered', route: 'POST /api/tomber-activate', press: styleEntry('Style 3'), answer: noAnswer,
          shown: 'Corvanta did not answer in time.' },
    ];

    for (const { what, route, press, answer, shown } of cases) {
        await withPage({ prepare: arrangerProgram(), allowedErrors: [/status of (409|500|503)/] }, async ({ page, server }) => {
            await showBrowsersPage(page);
            server.setRoute(route, answer);
            await page.click(press);
            await waitUntil(async () => (await shownToast(page)) !== null, what + ': the message', 5000);

            assert.equal(await shownToast(page), shown, what);
            assert.deepEqual(await pendingMarks(page), [], what);
            await settled(page);
            assert.deepEqual(await bar(page, 0), ['BACK', 'PREV (disabled)', 'Page 1 (current)', 'Page 2', 'Page 3', 'Page 4', 'NEXT'], what);
            assert.equal(await firstNumberInView(page, 0), 1, what);
        });
    }
});

test('a style tapped while an earlier one goes unanswered keeps its own pending mark when the earlier one fails', async () => {
    await withPage({ prepare: arrangerProgram() }, async ({ page, server }) => {
        await showBrowsersPage(page);
        server.setRoute('POST /api/tomber-activate', (request) => (JSON.parse(request.body).path === '/Pop/Style 3.sty'
            ? new Promise(() => {}) : { body: multiLineJson(server.tomberBrowsers) }));

        await page.click(styleEntry('Style 3'));
        await page.click(styleEntry('Style 4'));
        await waitUntil(async () => (await shownToast(page)) !== null, 'the first activation to fail', 5000);

        assert.equal(await shownToast(page), 'Corvanta did not answer in time.');
        assert.deepEqual(await pendingMarks(page), ['2 Select /Pop/Style 4.sty', '0 Select /Pop/Style 4.sty']);
    });
});

test('an entry is marked selected when its path or name is the active path, a folder as well as a file', async () => {
    const prepare = (server) => {
        arrangerProgram()(server);
        server.tomberBrowsers.presets = {
            currentDirectory: '/',
            activePath: '/Live/',
            items: [{ path: '/Live/', directory: true }, { path: '/Studio/', directory: true }, { path: '/Live.prs', directory: false }],
        };
    };
    const selected = (page) => page.evaluate((selector) => Array.from(document.querySelectorAll(selector + ' .tomber-browser-track .tomber-browser-entry'))
        .filter((entry) => entry.classList.contains('is-selected') && entry.getAttribute('aria-current') === 'true')
        .map((entry) => entry.getAttribute('aria-label')), panel(1));

    await withPage({ prepare }, async ({ page, server }) => {
        await showBrowsersPage(page);
        assert.deepEqual(await selected(page), ['Open /Live/']);

        // A folder of the active file's name, in another folder, counts too.
        server.tomberBrowsers.presets.activePath = '/Archive/Studio';
        server.push({ type: 'tomber-state-changed', browserDataChanged: true });
        await waitUntil(async () => (await selected(page))[0] === 'Open /Studio/', 'the mark to move');
        assert.deepEqual(await selected(page), ['Open /Studio/']);
    });
});

test('the middle panel: a swipe up opens the chooser; Escape closes only it; a choice shows that browser and is stored', async () => {
    await withPage({ prepare: arrangerProgram(), hasTouch: true }, async ({ page, server }) => {
        const chooserOpen = () => page.evaluate(() => !document.getElementById('middle-browser-chooser').hidden);
        const centre = await centreOf(page, panel(2) + ' .tomber-browser-list');
        assert.equal(await page.evaluate((selector) => document.querySelector(selector + ' .tomber-browser-pagination'), panel(2)), null);

        await touchSwipe(page, { x: centre.x, y: centre.y + 100 }, 0, -170);
        assert.equal(await chooserOpen(), true);
        assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('.middle-browser-choice.is-current')).map((choice) => choice.textContent)), ['Styles']);

        await page.keyboard.press('Escape');
        assert.equal(await chooserOpen(), false);
        assert.equal(await page.evaluate(() => window.corvantaPage.state.get('upperWorkspacePage')), 'main');

        await touchSwipe(page, { x: centre.x, y: centre.y + 100 }, 0, -170);
        const banks = await centreOf(page, '.middle-browser-choice[data-browser="banks"]');
        await page.touchscreen.tap(banks.x, banks.y);
        await waitUntil(() => page.evaluate((selector) => document.querySelector(selector).getAttribute('data-browser') === 'banks', panel(2)), 'the banks in the middle');
        assert.equal(await chooserOpen(), false);
        assert.deepEqual(await page.evaluate((selector) => Array.from(document.querySelectorAll(selector + ' .tomber-browser-track .tomber-entry-name')).map((name) => name.textContent), panel(2)),
                         ['Sets', 'Live']);
        await waitUntil(() => server.requestsTo('POST', '/api/interface-settings').length === 1, 'the stored assignment');
        assert.deepEqual(JSON.parse(server.requestsTo('POST', '/api/interface-settings')[0].body), { setting: 'tomberPanels', assignments: ['styles', 'presets', 'banks'] });

        // Leaving the main page closes an open chooser.
        await touchSwipe(page, { x: centre.x, y: centre.y + 100 }, 0, -170);
        await page.click('#browsers-mode-button');
        assert.equal(await chooserOpen(), false);
    });
});

test('the selector of a panel shows another browser there; a refused setting says so and the next poll puts the stored one back', async () => {
    await withPage({ prepare: arrangerProgram(), allowedErrors: [/status of 400/] }, async ({ page, server }) => {
        await showBrowsersPage(page);
        await page.selectOption(panel(1) + ' .tomber-browser-select', 'lyrics');
        await waitUntil(() => page.evaluate((selector) => document.querySelector(selector).getAttribute('data-browser') === 'lyrics', panel(1)), 'the lyrics');
        await waitUntil(() => server.requestsTo('GET', '/api/feedback-state').length > 0 && server.feedbackState.tomberPanelAssignments[1] === 'lyrics', 'the stored assignment');
        assert.deepEqual(JSON.parse(server.requestsTo('POST', '/api/interface-settings')[0].body), { setting: 'tomberPanels', assignments: ['styles', 'lyrics', 'styles'] });

        server.setRoute('POST /api/interface-settings', () => ({ status: 400, body: multiLineJson({ ok: false, error: 'Invalid Tomber browser assignment.' }) }));
        await page.selectOption(panel(0) + ' .tomber-browser-select', 'banks');
        await waitUntil(() => page.evaluate(() => document.getElementById('settings-toast').textContent === 'Could not change interface setting'), 'the failure');
        await waitUntil(() => page.evaluate((selector) => document.querySelector(selector).getAttribute('data-browser') === 'styles', panel(0)), 'the stored browser again', 5000);
    });
});
