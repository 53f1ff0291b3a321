'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil } = require('../support/browser-harness');
const { errorReply } = require('../support/page-test-server');
const { views } = require('../support/page-screenshots');

const withPage = usePageFixture(test);

const range = (first, last, prefix) => Array.from({ length: last - first + 1 }, (unused, index) => prefix + (first + index));

const expectedIdentifiers = [
    'cc-control-14', 'cc-control-12', 'cc-control-10', 'cc-control-8', 'cc-control-1',
    ...range(2, 5, 'cc-control-'),
    'cc-control-6', 'cc-control-9', 'cc-control-11', 'cc-control-13', 'cc-control-15',
    ...range(1, 35, 'control-'),
    'reset-tap-tempo',
    ...range(36, 42, 'control-'),
    'cc-control-7',
    ...range(43, 57, 'control-'),
];

function readControls(page) {
    return page.evaluate(() => Array.from(document.querySelectorAll('.user-button, .control-button, .knob, .fader, .tempo-bar'), (control) => {
        const label = control.querySelector('.fader-cap') || control.querySelector('strong') || control;
        return {
            id: control.getAttribute('data-control-id'),
            kind: ['user-button', 'control-button', 'fader', 'knob', 'tempo-bar'].find((kind) => control.classList.contains(kind)),
            defaultName: control.getAttribute('data-default-name'),
            lines: label.querySelector('.control-label-line')
                ? Array.from(label.querySelectorAll('.control-label-line'), (line) => [line.textContent, line.style.marginTop])
                : [[label.textContent, '']],
        };
    }));
}

test('the page shows 73 controls with their identifiers in document order and the factory names once loaded', async () => {
    await withPage({}, async ({ page }) => {
        const controls = await readControls(page);
        const count = (kind) => controls.filter((control) => control.kind === kind).length;

        assert.equal(controls.length, 73);
        assert.deepEqual([count('user-button'), count('control-button'), count('fader'), count('knob'), count('tempo-bar')], [32, 26, 10, 4, 1]);
        assert.deepEqual(controls.map((control) => control.id), expectedIdentifiers);

        const byId = Object.fromEntries(controls.map((control) => [control.id, control]));
        assert.deepEqual(byId['control-5'].lines, [['Left', '']]);
        assert.deepEqual(byId['cc-control-14'].lines, [['Fader 1', '']]);
        assert.deepEqual(byId['cc-control-4'].lines, [['Knob 1', '']]);
        assert.deepEqual(byId['cc-control-15'].lines, [['Master', '']]);
        assert.deepEqual(byId['control-34'].lines, [['Manual', ''], ['Bass', '0.333333em']]);
        assert.deepEqual(byId['control-39'].lines, [['Octave', ''], ['+', '']]);
        assert.deepEqual(byId['reset-tap-tempo'].lines, [['Tap', ''], ['Reset', '0.333333em']]);

        const tempo = await page.evaluate(() => ({
            outputs: [document.getElementById('tempo-value-left').textContent, document.getElementById('tempo-value-right').textContent],
            lock: Array.from(document.querySelectorAll('#tempo-lock-button .control-label-line'), (line) => line.textContent),
            pressNote: document.getElementById('tempo-bar').controlConfiguration.pressNoteNumber,
        }));
        assert.deepEqual(tempo, { outputs: ['--', '--'], lock: ['Tempo', 'Lock'], pressNote: 110 });
    });
});

test('without saved configurations the controls keep the inventory labels and say why', async () => {
    await withPage({
        prepare: (server) => server.setRoute('POST /api/control-configuration', () => errorReply('Unknown configuration operation.')),
        allowedErrors: [/status of 400/],
    }, async ({ page }) => {
        const controls = await readControls(page);
        const byId = Object.fromEntries(controls.map((control) => [control.id, control]));

        assert.deepEqual(['control-39', 'control-40', 'control-41', 'control-42'].map((id) => byId[id].defaultName),
                         ['Octave+', 'Octave\u2212', 'Transpose+', 'Transpose\u2212']);
        assert.equal(byId['control-5'].lines[0][0], 'User 5');
        assert.equal(byId['cc-control-14'].lines[0][0], 'Fader 9');
        assert.equal(byId['reset-tap-tempo'].defaultName, 'Tap Reset');
        assert.equal(byId['cc-control-7'].defaultName, 'Tempo');

        const toast = await page.evaluate(() => ({ hidden: document.getElementById('settings-toast').hidden, text: document.getElementById('settings-toast').textContent }));
        assert.deepEqual(toast, { hidden: false, text: 'Could not load control mappings' });
    });
});

function measureCanvas(page) {
    return page.evaluate(() => {
        const rect = (element) => {
            const box = element.getBoundingClientRect();
            return { left: box.left, top: box.top, width: box.width, height: box.height };
        };
        return {
            canvas: rect(document.getElementById('layout-canvas')),
            knobs: Array.from(document.querySelectorAll('.knob'), rect),
        };
    });
}

test('fit and fill scale the 1600 x 1000 canvas; knobs stay circular', async () => {
    const near = (actual, expected, what) => assert.ok(Math.abs(actual - expected) < 0.6, `${what}: ${actual} is not ${expected}`);
    const cases = [
        { layoutMode: 'fit', width: 1600, height: 1000, canvas: { left: 0, top: 0, width: 1600, height: 1000 }, knob: 172 },
        { layoutMode: 'fill', width: 1600, height: 1000, canvas: { left: 0, top: 0, width: 1600, height: 1000 }, knob: 172 },
        { layoutMode: 'fit', width: 2000, height: 1000, canvas: { left: 200, top: 0, width: 1600, height: 1000 }, knob: 172 },
        { layoutMode: 'fill', width: 2000, height: 1000, canvas: { left: 0, top: 0, width: 2000, height: 1000 }, knob: 215 },
        { layoutMode: 'fit', width: 1200, height: 1000, canvas: { left: 0, top: 125, width: 1200, height: 750 }, knob: 129 },
    ];

    for (const { layoutMode, width, height, canvas, knob } of cases) {
        await withPage({
            viewport: { width, height },
            prepare: (server) => {
                server.feedbackState.layoutMode = layoutMode;
            },
        }, async ({ page }) => {
            const what = `${layoutMode} at ${width} x ${height}`;
            await waitUntil(() => page.evaluate((mode) => document.body.getAttribute('data-layout-mode') === mode, layoutMode), what);
            const measured = await measureCanvas(page);

            for (const key of Object.keys(canvas))
                near(measured.canvas[key], canvas[key], `${what}, canvas ${key}`);

            for (const box of measured.knobs) {
                near(box.width, knob, `${what}, knob width`);
                near(box.height, knob, `${what}, knob height`);
            }
        });
    }
});

test('the grid size stays within 420 and 520 canvas pixels', async () => {
    const readGrid = (page) => page.evaluate(() => ({
        gridSize: parseFloat(getComputedStyle(document.getElementById('layout-canvas')).getPropertyValue('--top-grid-size')),
        leftBankWidth: document.getElementById('left-bank').offsetWidth,
        upperWorkspace: document.getElementById('top-workspace-swipe-region').offsetHeight,
    }));

    for (const viewport of [{ width: 1600, height: 1000 }, { width: 2400, height: 1000 }, { width: 1024, height: 768 }]) {
        await withPage({ viewport }, async ({ page }) => {
            const grid = await readGrid(page);
            assert.ok(grid.gridSize >= 420 && grid.gridSize <= 520, JSON.stringify(grid));
            assert.equal(grid.leftBankWidth, grid.gridSize);
        });
    }

    await withPage({}, async ({ page }) => {
        // A taller lower section leaves less room above it than the smallest grid needs.
        await page.addStyleTag({ content: '.playback-panel .control-button { height: 200px; }' });
        await page.evaluate(() => {
            window.corvantaPage.updateArrangerGeometry();
            window.corvantaPage.updateTopGridGeometry();
        });
        assert.deepEqual(await readGrid(page), { gridSize: 420, leftBankWidth: 420, upperWorkspace: 432 });

        // A shorter one leaves more than the largest grid uses.
        await page.addStyleTag({ content: '.playback-panel .control-button { height: 20px; }' });
        await page.evaluate(() => {
            window.corvantaPage.matchTempoBarHeight();
            window.corvantaPage.updateArrangerGeometry();
            window.corvantaPage.updateTopGridGeometry();
        });
        const grid = await readGrid(page);
        assert.equal(grid.gridSize, 520);
        assert.equal(grid.leftBankWidth, 520);
    });
});

test('in portrait the surface gives way to the rotate notice and comes back unchanged', async () => {
    await withPage({ viewport: { width: 600, height: 900 } }, async ({ page }) => {
        const read = () => page.evaluate(() => ({
            surface: getComputedStyle(document.querySelector('.control-surface')).display,
            notice: getComputedStyle(document.querySelector('.rotate-notice')).display,
            noticeText: document.querySelector('.rotate-notice').textContent,
            label: document.querySelector('[data-control-id="control-5"]').textContent,
        }));

        assert.deepEqual(await read(), { surface: 'none', notice: 'flex', noticeText: 'Rotate your device to landscape.', label: 'Left' });

        await page.setViewportSize({ width: 1600, height: 1000 });
        await waitUntil(async () => (await read()).notice === 'none', 'the surface to come back');
        const landscape = await read();
        assert.equal(landscape.notice, 'none');
        assert.equal(landscape.surface, 'block');
        assert.equal(landscape.label, 'Left');

        await waitUntil(() => page.evaluate(() => getComputedStyle(document.getElementById('layout-canvas')).getPropertyValue('--top-grid-size') === '520px'),
                        'the layout after turning to landscape');
    });
});

test('the mode buttons switch the upper workspace pages and Escape returns to the main page', async () => {
    await withPage({}, async ({ page }) => {
        const read = () => page.evaluate(() => ({
            visible: document.querySelector('.upper-page.is-visible').getAttribute('data-page'),
            track: document.querySelector('.upper-workspace-track').style.transform,
            mixer: document.getElementById('mixer-mode-button').getAttribute('aria-pressed'),
            browsers: document.getElementById('browsers-mode-button').getAttribute('aria-pressed'),
        }));

        assert.equal((await read()).visible, 'main');
        await page.click('#mixer-mode-button');
        assert.deepEqual(await read(), { visible: 'mixer', track: 'translateX(0%)', mixer: 'true', browsers: 'false' });
        await page.click('#browsers-mode-button');
        assert.deepEqual(await read(), { visible: 'browsers', track: 'translateX(-66.6667%)', mixer: 'false', browsers: 'true' });
        await page.click('#browsers-mode-button');
        assert.equal((await read()).visible, 'main');
        await page.click('#mixer-mode-button');
        await page.keyboard.press('Escape');
        assert.deepEqual(await read(), { visible: 'main', track: 'translateX(-33.3333%)', mixer: 'false', browsers: 'false' });
    });
});

test('the arranger panel centres Intro 1 between the Main and Fill rows and the mode buttons sit in its gaps', async () => {
    await withPage({}, async ({ page }) => {
        const geometry = await page.evaluate(() => {
            const box = (id) => document.querySelector(`[data-control-id="${id}"]`).getBoundingClientRect();
            const centreY = (rect) => rect.top + rect.height / 2;
            const centreX = (rect) => rect.left + rect.width / 2;
            const mixer = document.getElementById('mixer-mode-button').getBoundingClientRect();
            const browsers = document.getElementById('browsers-mode-button').getBoundingClientRect();
            const settings = document.getElementById('settings-button').getBoundingClientRect();
            return {
                introOffset: centreY(box('control-43')) - (centreY(box('control-51')) + centreY(box('control-46'))) / 2,
                breakOffset: centreY(box('control-50')) - centreY(box('control-43')),
                mainIsSquare: Math.abs(box('control-51').width - box('control-51').height),
                mixerOffset: centreX(mixer) - (box('control-44').right + box('control-45').left) / 2,
                mixerWidth: mixer.width - box('control-44').width,
                browsersOffset: centreX(browsers) - (box('control-55').right + box('control-56').left) / 2,
                browsersWidth: browsers.width - box('control-55').width,
                settingsOffset: centreX(settings) - centreX(box('control-57')),
                buttonsBottom: 1000 - mixer.bottom,
                tempoBarHeight: document.getElementById('tempo-bar').offsetHeight - document.querySelector('.control-button').offsetHeight,
            };
        });

        for (const [name, value] of Object.entries(geometry)) {
            const expected = { buttonsBottom: 2, tempoBarHeight: 16 }[name] ?? 0;
            assert.ok(Math.abs(value - expected) < 0.6, `${name}: ${value}`);
        }
    });
});

test('a hosted page\'s status label covers no control, also with a long text from the app, on a desktop and on a phone', async () => {
    const hostingApp = () => {
        window.CorvantaNativeMidi = { sendNote: () => true, sendControlChange: () => true, sendRelativeControlChange: () => true };
    };
    for (const { viewport, hasTouch } of views) {
        await withPage({ viewport, hasTouch, initScript: hostingApp }, async ({ page }) => {
            for (const text of ['Wi-Fi MIDI', 'USB MIDI \u00b7 Send failed: the cable of the interface was unplugged']) {
                const overlapping = await page.evaluate((statusText) => {
                    const label = document.getElementById('connection-status');
                    label.textContent = statusText;
                    const own = label.getBoundingClientRect();
                    const others = document.querySelectorAll('[data-control-id], .mode-button, .settings-button, .tomber-browser-panel');
                    const overlaps = (rect) => rect.left < own.right && own.left < rect.right && rect.top < own.bottom && own.top < rect.bottom;
                    return [label.hidden ? 'hidden' : null]
                        .concat(Array.from(others).filter((element) => overlaps(element.getBoundingClientRect()))
                            .map((element) => element.getAttribute('data-control-id') || element.id || element.className))
                        .filter((name) => name !== null);
                }, text);
                assert.deepEqual(overlapping, [], `${viewport.width} x ${viewport.height}: ${text}`);
            }
        });
    }
});
