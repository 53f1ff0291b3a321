'use strict';

// Screenshots of the control editor open on a knob, of it with a refused save, and of the settings
// panel, on a desktop window (1600 x 1000) and on a phone held sideways (844 x 390, touch), kept
// for people to look at: in the build folder's test-artefacts/page-screenshots when run by CTest,
// else in CORVANTA_ARTEFACT_DIR or the system's temporary folder. Each is checked for cut-off parts.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { usePageFixture, waitUntil } = require('../support/browser-harness');
const { showUpperPage } = require('../support/touch-input');
const { views } = require('../support/page-screenshots');

const withPage = usePageFixture(test);
const outputFolder = path.join(process.env.CORVANTA_ARTEFACT_DIR || path.join(os.tmpdir(), 'corvanta-test-artefacts'), 'page-screenshots');

function prepare(server) {
    server.feedbackState.editModeEnabled = true;
    server.feedbackState.values = [{ id: 'control-1', velocity: 1 }, { id: 'cc-control-5', velocity: 43 }];
}

/** The parts that a box holds which reach outside it or outside the window, and content that needs scrolling. */
function cutOffParts({ containerSelector, partSelector }) {
    const container = document.querySelector(containerSelector);
    const outer = container.getBoundingClientRect();
    const inside = (box, frame) => box.left >= frame.left - 0.5 && box.top >= frame.top - 0.5
        && box.right <= frame.right + 0.5 && box.bottom <= frame.bottom + 0.5;
    const windowBox = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    const problems = [];

    if (!inside(outer, windowBox))
        problems.push(containerSelector + ' reaches outside the window');
    if (container.scrollHeight > container.clientHeight + 1 || container.scrollWidth > container.clientWidth + 1)
        problems.push(containerSelector + ' needs scrolling');

    for (const part of container.querySelectorAll(partSelector)) {
        if (part.getClientRects().length === 0)
            continue;

        const name = part.id || part.className || part.tagName;

        if (!inside(part.getBoundingClientRect(), outer))
            problems.push(name + ' reaches outside ' + containerSelector);
        if (part.scrollWidth > part.clientWidth + 1)
            problems.push(name + ' cuts its text');
    }

    return problems;
}

const states = [
    {
        name: 'editor-knob',
        show: async (page) => {
            await showUpperPage(page, 'mixer');
            await page.evaluate(() => document.querySelector('[data-control-id="cc-control-5"]').dispatchEvent(
                new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
            await waitUntil(() => page.evaluate(() => document.getElementById('control-editor').open), 'the editor to open');
        },
        container: '#control-editor',
        parts: '.editor-field, .editor-buttons button, h2',
    },
    {
        // The program refuses the save: its reason shows inside the editor, which stays open.
        name: 'editor-refused-save',
        prepare: (server) => server.refuseConfiguration('set', 'The settings store is full, so this change was not saved.'),
        show: async (page) => {
            await showUpperPage(page, 'mixer');
            await page.evaluate(() => document.querySelector('[data-control-id="cc-control-5"]').dispatchEvent(
                new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
            await waitUntil(() => page.evaluate(() => document.getElementById('control-editor').open), 'the editor to open');
            await page.click('#control-save');
            await waitUntil(() => page.evaluate(() => !document.getElementById('control-editor-failure').hidden), 'the refusal');
        },
        container: '#control-editor',
        parts: '.editor-field, .editor-failure, .editor-buttons button, h2',
        allowedErrors: [/status of 400/],
    },
    {
        name: 'settings',
        show: (page) => page.click('#settings-button'),
        container: '#settings-panel',
        parts: '.settings-panel-button',
    },
];

test('the editor on a knob and the settings panel show every part whole, on a desktop window and on a phone', async () => {
    fs.mkdirSync(outputFolder, { recursive: true });

    for (const view of views) {
        for (const state of states) {
            const prepareState = (server) => {
                prepare(server);

                if (state.prepare)
                    state.prepare(server);
            };

            await withPage({ viewport: view.viewport, hasTouch: view.hasTouch, prepare: prepareState, allowedErrors: state.allowedErrors }, async ({ page }) => {
                await waitUntil(() => page.evaluate(() => !document.getElementById('edit-mode-indicator').hidden), 'the feedback state');
                await state.show(page);
                const file = path.join(outputFolder, view.name + '-' + state.name + '.png');
                await page.screenshot({ path: file, animations: 'disabled', caret: 'hide' });
                assert.deepEqual(await page.evaluate(cutOffParts, { containerSelector: state.container, partSelector: state.parts }), [], file);
            });
        }
    }
});
