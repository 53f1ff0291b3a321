'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, waitForReceived } = require('../support/browser-harness');

const withPage = usePageFixture(test);

const hostileNames = {
    'control-1': '<img src=x onerror="window.__injected = true">',
    'cc-control-14': '<b>Bold</b> \u2193 <script>window.__injected = true</script>',
    'cc-control-2': '<svg onload="window.__injected = true"></svg>',
};

test('names from the program are shown literally and run nothing', async () => {
    await withPage({
        prepare: (server) => {
            for (const control of server.controls) {
                if (hostileNames[control.id])
                    control.name = hostileNames[control.id];
            }
        },
    }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        server.push({ type: 'midi-feedback-changed', id: '<img src=x onerror="window.__injected = true">', velocity: 5 });
        await waitForReceived(page, 1);

        const shown = await page.evaluate(() => ({
            button: document.querySelector('[data-control-id="control-1"]').textContent,
            fader: Array.from(document.querySelectorAll('[data-control-id="cc-control-14"] .control-label-line'), (line) => line.textContent),
            knob: document.querySelector('[data-control-id="cc-control-2"] strong').textContent,
            markup: document.querySelectorAll('.layout-canvas img, .layout-canvas b, .layout-canvas svg, .layout-canvas script').length,
            injected: window.__injected === true,
        }));

        assert.deepEqual(shown, {
            button: hostileNames['control-1'],
            fader: ['<b>Bold</b>', '<script>window.__injected = true</script>'],
            knob: hostileNames['cc-control-2'],
            markup: 0,
            injected: false,
        });
    });
});
