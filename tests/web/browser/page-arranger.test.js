// The arranger's browsers and names on the page, against the real program and the stand-in for
// the arranger (tools/fake-arranger.py, with --echo unless a test has it ignore requests), both
// inside an isolated network namespace.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');

const { waitUntil, shownToast } = require('../support/browser-harness');
const { useProgramFixture } = require('../support/program-under-test');
const { FakeArranger } = require('../support/fake-arranger');

const screenshotFolder = path.join(process.env.CORVANTA_ARTEFACT_DIR || path.join(os.tmpdir(), 'corvanta-test-artefacts'), 'page-screenshots');
const injectedName = '<img src=x onerror=window.__injected=1>';

function node(id, value) {
    return { id, value };
}

function browserNode(id, paths) {
    const files = paths.map((path) => ({ relative_path: path, is_directory: path.endsWith('/') }));
    return node(id, { current_directory: node(id + 1, '/'), files: node(id + 2, files) });
}

/** A state tree like the arranger's: 23 styles (three folders), two presets, names for the buttons and a tempo. */
function arrangerTree() {
    const styles = ['/Pop/', '/(070) Ballads/', '/écoute/', '/(070) Ballad.sty', '/(071) Swing.sty', '/Track 10.sty', '/Track 2.sty',
                    '/' + injectedName + '.sty'].concat(Array.from({ length: 15 }, (unused, index) => '/Style ' + (index + 1) + '.sty'));

    return {
        browsers: node(100, {
            styles: browserNode(110, styles),
            programs: browserNode(120, []),
            presets: browserNode(130, ['/Organ.prs', '/Grand.prs']),
            banks: browserNode(140, ['/Live.bnk']),
            songs: browserNode(150, []),
            audio: browserNode(160, []),
            lyrics: browserNode(170, ['/Song.txt']),
            patterns: browserNode(180, []),
        }),
        resources: node(200, {
            style: node(210, { file: node(211, '/(070) Ballad.sty'),
                               memories: node(212, ['Intro', 'Verse', 'Chorus', 'Ending'].map((name) => ({ name }))) }),
            preset: node(220, { file: node(221, '/Grand.prs') }),
            bank: node(230, { file: node(231, '/Live.bnk'),
                              memories: node(232, Array.from({ length: 16 }, (unused, index) => ({ file: '/Memories/(' + index + ') Memory ' + (index + 1) + '.mem' }))) }),
            lyrics: node(240, { file: node(241, '/Song.txt') }),
        }),
        pads: node(300, Object.fromEntries([0, 1, 2, 3].map((index) => ['pad' + index, node(301 + index, {
            assigned: node(3010 + 10 * index, index < 2),
            file: node(3011 + 10 * index, '/Pads/(' + index + ') ' + ['Kick Loop', 'Shaker', 'Claps', 'Bells'][index] + '.pad'),
        })]))),
        player: node(400, { transport: node(11215, { bpm: node(58, 120) }) }),
    };
}

const withProgram = useProgramFixture(test);

/**
 * The program and the fake arranger (honouring requests unless echo is false), and one page with
 * the other options once the arranger's data has arrived.
 */
async function withArranger({ echo = true, ...options }, body) {
    const arranger = await new FakeArranger(arrangerTree(), { echo }).start();

    try {
        await withProgram({}, options, async (session) => {
            await waitUntil(() => session.page.evaluate(() => document.querySelectorAll('.tomber-browser-entry').length > 0), 'the browsers to be drawn');
            await body(Object.assign({ arranger }, session));
        });
    } finally {
        await arranger.stop();
    }
}

/** What a panel shows: its entries page by page (number and name), the current page, and its bar. */
function panelView(page, slot) {
    return page.evaluate((panelSlot) => {
        const panel = document.querySelector(`.tomber-browser-panel[data-panel-slot="${panelSlot}"]`);
        const pages = Array.from(panel.querySelectorAll('.tomber-browser-track > .tomber-browser-page')).map((shown) =>
            Array.from(shown.querySelectorAll('.tomber-browser-entry')).map((entry) =>
                entry.querySelector('.tomber-entry-number').textContent + ' ' + entry.querySelector('.tomber-entry-name').textContent));
        const bar = panel.querySelector('.tomber-browser-pagination');
        return {
            browser: panel.getAttribute('data-browser'),
            pages,
            selected: Array.from(panel.querySelectorAll('.tomber-browser-track .tomber-browser-entry.is-selected')).map((entry) => entry.getAttribute('aria-label')),
            bar: bar === null ? null : Array.from(bar.querySelectorAll('button')).map((button) =>
                button.textContent + (button.disabled ? ' (disabled)' : '') + (button.getAttribute('aria-current') === 'page' ? ' (current)' : '')),
            covered: !panel.querySelector('.tomber-browser-unavailable').hidden,
        };
    }, slot);
}

function entry(page, slot, name) {
    return page.locator(`.tomber-browser-panel[data-panel-slot="${slot}"] .tomber-browser-track .tomber-browser-entry`, { hasText: name });
}

async function showBrowsersPage(page) {
    await page.click('#browsers-mode-button');
    await waitUntil(() => page.evaluate(() => document.getAnimations().length === 0
        && document.querySelector('.browsers-page').getBoundingClientRect().left === document.getElementById('top-workspace-swipe-region').getBoundingClientRect().left),
                    'the browsers page');
}

test('the panels list the arranger\'s folders and files sorted, with display names, ten to a page', async () => {
    await withArranger({}, async ({ page }) => {
        await showBrowsersPage(page);
        const styles = await panelView(page, 0);

        assert.equal(styles.browser, 'styles');
        assert.deepEqual(styles.pages, [
            ['1 (070) Ballads', '2 écoute', '3 Pop', '4 Ballad', '5 Swing', '6 ' + injectedName, '7 Style 1', '8 Style 2', '9 Style 3', '10 Style 4'],
            ['11 Style 5', '12 Style 6', '13 Style 7', '14 Style 8', '15 Style 9', '16 Style 10', '17 Style 11', '18 Style 12', '19 Style 13', '20 Style 14'],
            ['21 Style 15', '22 Track 2', '23 Track 10'],
        ]);
        assert.deepEqual(styles.selected, ['Select /(070) Ballad.sty']);
        assert.deepEqual(styles.bar, ['BACK (disabled)', 'PREV (disabled)', 'Page 1 (current)', 'Page 2', 'Page 3', 'NEXT (disabled)']);
        assert.equal(styles.covered, false);

        const presets = await panelView(page, 1);
        assert.deepEqual({ browser: presets.browser, pages: presets.pages, selected: presets.selected },
                         { browser: 'presets', pages: [['1 Grand', '2 Organ']], selected: ['Select /Grand.prs'] });

        // The middle panel of the main page shows styles too, without a bar.
        const middle = await panelView(page, 2);
        assert.deepEqual({ browser: middle.browser, first: middle.pages[0].slice(0, 3), bar: middle.bar }, { browser: 'styles', first: styles.pages[0].slice(0, 3), bar: null });

        // The name that looks like markup is only text.
        const injected = await page.evaluate(() => ({ images: document.querySelectorAll('img').length, ran: window.__injected === 1 }));
        assert.deepEqual(injected, { images: 0, ran: false });

        // Page 3 through its button; the list moves to it.
        await page.click('.tomber-browser-panel[data-panel-slot="0"] .tomber-page-number:has-text("Page 3")');
        await waitUntil(async () => (await panelView(page, 0)).bar.includes('Page 3 (current)'), 'page 3');
        await waitUntil(() => entry(page, 0, 'Track 10').isVisible(), 'the last entry in view');
    });
});

test('a folder opens and BACK returns; a tap on a file sends the activation the arranger receives', async () => {
    await withArranger({}, async ({ page, arranger }) => {
        await showBrowsersPage(page);

        await entry(page, 0, 'Pop').click();
        await waitUntil(async () => (await panelView(page, 0)).bar[0] === 'BACK', 'the folder to open');
        await waitUntil(() => page.evaluate(() => document.querySelector('.tomber-browser-ghost') === null), 'the folder animation to end');
        assert.deepEqual(arranger.receivedTexts().at(-1), { id: 100, value: { id: 110, value: { id: 111, value: '/Pop/' } } });

        await page.click('.tomber-browser-panel[data-panel-slot="0"] .tomber-back');
        await waitUntil(async () => (await panelView(page, 0)).bar[0] === 'BACK (disabled)', 'the top folder again');
        await waitUntil(() => page.evaluate(() => document.querySelector('.tomber-browser-ghost') === null), 'the folder animation to end');
        assert.deepEqual(arranger.receivedTexts().at(-1), { id: 100, value: { id: 110, value: { id: 111, value: '/' } } });

        // A style is pending until the arranger reports it active, then selected.
        await entry(page, 0, 'Swing').click();
        await waitUntil(() => arranger.receivedTexts().some((text) => text.id === 200), 'the activation at the arranger');
        assert.deepEqual(arranger.receivedTexts().at(-1), { id: 200, value: { id: 210, value: { id: 211, value: '/(071) Swing.sty' } } });
        await waitUntil(async () => (await panelView(page, 0)).selected.join() === 'Select /(071) Swing.sty', 'the new style to be selected');
        assert.equal(await page.evaluate(() => document.querySelectorAll('.tomber-browser-entry.is-pending').length), 0);

        await entry(page, 1, 'Organ').click();
        await waitUntil(() => arranger.receivedTexts().some((text) => text.id === 200 && text.value.id === 220), 'the preset activation');
        assert.deepEqual(arranger.receivedTexts().at(-1), { id: 200, value: { id: 220, value: { id: 221, value: '/Organ.prs' } } });
        await waitUntil(async () => (await panelView(page, 1)).selected.join() === 'Select /Organ.prs', 'the preset to be selected');
    });
});

test('the arranger\'s names show on user buttons 9 to 32; an empty name brings back the configured one', async () => {
    await withArranger({}, async ({ page, arranger }) => {
        const labels = () => page.evaluate(() => Object.fromEntries(['control-8', 'control-9', 'control-10', 'control-13', 'control-14', 'control-15', 'control-17', 'control-32']
            .map((id) => [id, document.querySelector(`[data-control-id="${id}"]`).textContent])));
        const configured = (id) => page.evaluate((target) => document.querySelector(`[data-control-id="${target}"]`).controlConfiguration.name, id);

        await waitUntil(async () => (await labels())['control-9'] === 'Intro', 'the style memory names');
        assert.deepEqual(await labels(), {
            'control-8': await configured('control-8'),
            'control-9': 'Intro',
            'control-10': 'Verse',
            'control-13': 'Kick Loop',
            'control-14': 'Shaker',
            'control-15': await configured('control-15'),
            'control-17': 'Memory 1',
            'control-32': 'Memory 16',
        });
        assert.deepEqual(await page.evaluate(() => [document.getElementById('tempo-value-left').textContent, document.getElementById('tempo-value-right').textContent]), ['120', '120']);

        // The arranger renames the first style memory to nothing and the second with extra spaces.
        arranger.send({ id: 200, value: { id: 210, value: { file: { id: 211, value: '/(070) Ballad.sty' },
                                                            memories: { id: 212, value: [{ name: '' }, { name: '  Verse \n Two ' }, { name: 'Chorus' }] } } } });
        await waitUntil(async () => (await labels())['control-10'] === 'Verse Two', 'the new names');
        const shown = await labels();
        assert.equal(shown['control-9'], await configured('control-9'));
        assert.equal(await page.evaluate(() => document.querySelector('[data-control-id="control-12"]').textContent), await configured('control-12'));
    });
});

test('with the arranger stopped every panel shows "Tomber unavailable", the tempo "--" and the buttons their own names', async () => {
    await withArranger({}, async ({ page, arranger }) => {
        await waitUntil(() => page.evaluate(() => document.getElementById('tempo-value-left').textContent === '120'), 'the tempo');
        await arranger.stop();

        const covered = () => page.evaluate(() => Array.from(document.querySelectorAll('.tomber-browser-unavailable')).map((cover) => !cover.hidden && cover.textContent));
        await waitUntil(async () => (await covered()).every((text) => text === 'Tomber unavailable'), 'the covers');
        assert.equal((await covered()).length, 3);
        assert.deepEqual(await page.evaluate(() => [document.getElementById('tempo-value-left').textContent, document.getElementById('tempo-value-right').textContent]), ['--', '--']);
        assert.equal(await page.evaluate(() => document.querySelector('[data-control-id="control-9"]').textContent),
                     await page.evaluate(() => document.querySelector('[data-control-id="control-9"]').controlConfiguration.name));

        // The cover takes the touches: the entry under it cannot be reached.
        await showBrowsersPage(page);
        const hit = await page.evaluate(() => {
            const target = document.querySelector('.tomber-browser-panel[data-panel-slot="0"] .tomber-browser-entry');
            const box = target.getBoundingClientRect();
            return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2).className;
        });
        assert.equal(hit, 'tomber-browser-unavailable');
    });
});

test('a folder the arranger does not open: the page shows the program\'s reason and the list comes back', async () => {
    await withArranger({ echo: false, allowedErrors: [/status of 409/] }, async ({ page, arranger }) => {
        await showBrowsersPage(page);
        await entry(page, 0, 'Pop').click();
        await waitUntil(async () => (await shownToast(page)) !== null, 'the message');

        assert.equal(await shownToast(page), 'Tomber did not open this folder. This browser may currently be read-only.');
        assert.deepEqual(arranger.receivedTexts().at(-1), { id: 100, value: { id: 110, value: { id: 111, value: '/Pop/' } } });
        await waitUntil(() => page.evaluate(() => document.querySelector('.tomber-browser-ghost') === null), 'the list to come back');
        const styles = await panelView(page, 0);
        assert.deepEqual({ back: styles.bar[0], first: styles.pages[0][0] }, { back: 'BACK (disabled)', first: '1 (070) Ballads' });
        assert.equal(await entry(page, 0, 'Pop').isVisible(), true);
    });
});

test('a style tapped while the arranger is gone: the page says so and the entry is not left pending', async () => {
    const phone = { viewport: { width: 844, height: 390 }, hasTouch: true };

    await withArranger(Object.assign({ allowedErrors: [/status of 503/] }, phone), async ({ page, arranger }) => {
        await showBrowsersPage(page);
        await arranger.stop();
        // The program has seen the link end. The panels are covered only after its third attempt to
        // reach the arranger again, about 2.4 s later: the tap comes before that.
        await waitUntil(() => page.evaluate(async () => (await (await fetch('/api/tomber-browsers')).json()).connected === false), 'the program to lose the arranger');

        await entry(page, 0, 'Swing').tap();
        await waitUntil(async () => (await shownToast(page)) !== null, 'the message');

        assert.equal(await shownToast(page), 'Tomber API is not connected.');
        assert.equal(await page.evaluate(() => document.querySelectorAll('.tomber-browser-entry.is-pending').length), 0);
        const toastInWindow = await page.evaluate(() => {
            const { left, top, right, bottom } = document.getElementById('settings-toast').getBoundingClientRect();
            return left >= 0 && top >= 0 && right <= window.innerWidth && bottom <= window.innerHeight;
        });
        assert.equal(toastInWindow, true, 'the message reaches outside the window');
        fs.mkdirSync(screenshotFolder, { recursive: true });
        await page.screenshot({ path: path.join(screenshotFolder, 'phone-844x390-arranger-gone.png'), animations: 'disabled', caret: 'hide' });
    });
});
