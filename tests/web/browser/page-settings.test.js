'use strict';

// The settings panel against the program stand-in: the gear button and its overlay, what each
// button sends with its toast and hints, two quick taps, failures, full screen and the blinking
// edit-mode indicator.

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, shownToast } = require('../support/browser-harness');
const { errorReply } = require('../support/page-test-server');

const withPage = usePageFixture(test);

const overlayOpen = (page) => page.evaluate(() => !document.getElementById('settings-overlay').hidden);

/** Opens the panel and presses one of its buttons. */
async function pressSetting(page, buttonId) {
    await page.click('#settings-button');
    await page.click('#' + buttonId);
}

function buttonLook(page, buttonId) {
    return page.evaluate((id) => {
        const button = document.getElementById(id);
        return {
            active: button.classList.contains('is-active'),
            hint: button.title,
            label: button.getAttribute('aria-label'),
            pressed: button.getAttribute('aria-pressed'),
        };
    }, buttonId);
}

function bodiesTo(server, path) {
    return server.requestsTo('POST', path).map((request) => JSON.parse(request.body));
}

test('the gear opens and closes the panel; a press beside the panel or on one of its buttons closes it', async () => {
    await withPage({}, async ({ page }) => {
        const gear = () => page.evaluate(() => {
            const button = document.getElementById('settings-button');
            return [button.classList.contains('is-active'), button.getAttribute('aria-expanded')];
        });

        await page.click('#settings-button');
        assert.equal(await overlayOpen(page), true);
        assert.deepEqual(await gear(), [true, 'true']);
        await page.click('#settings-button');
        assert.equal(await overlayOpen(page), false);
        assert.deepEqual(await gear(), [false, 'false']);

        await page.click('#settings-button');
        await page.mouse.click(400, 300);
        assert.equal(await overlayOpen(page), false);

        await page.click('#settings-button');
        await page.click('#visual-feedback-button');
        assert.equal(await overlayOpen(page), false);
    });
});

test('each setting button sends its change, shows its toast, and its look and hint follow the program', async () => {
    const cases = [
        { button: 'momentum-mode-button', path: '/api/interface-settings', body: { setting: 'momentum', enabled: false }, toast: 'Momentum Deactivated',
          before: { active: true, hint: 'Disable momentum' }, after: { active: false, hint: 'Use momentum' } },
        { button: 'slow-mode-button', path: '/api/interface-settings', body: { setting: 'slowFaders', enabled: false }, toast: 'Slow Faders Deactivated',
          before: { active: true, hint: 'Use normal fader speed' }, after: { active: false, hint: 'Use slow faders' } },
        { button: 'haptic-feedback-button', path: '/api/interface-settings', body: { setting: 'hapticFeedback', enabled: false }, toast: 'Haptic Feedback Off',
          before: { active: true, hint: 'Disable haptic feedback' }, after: { active: false, hint: 'Enable haptic feedback' } },
        { button: 'visual-feedback-button', path: '/api/interface-settings', body: { setting: 'visualFeedback', enabled: true }, toast: 'Optical Feedback On',
          before: { active: false, hint: 'Enable visual feedback' }, after: { active: true, hint: 'Disable visual feedback' } },
        { button: 'edit-mode-button', path: '/api/interface-settings', body: { setting: 'editMode', enabled: true }, toast: 'Edit Activated',
          before: { active: false, hint: 'Enable control editing', pressed: 'false' }, after: { active: true, hint: 'Disable control editing', pressed: 'true' } },
        { button: 'layout-mode-button', path: '/api/interface-settings', body: { setting: 'layout', mode: 'fit' }, toast: '16:10 Layout Activated',
          before: { active: true, hint: 'Switch to 16:10', label: 'Use 16:10 layout' }, after: { active: false, hint: 'Switch to stretch', label: 'Use stretch layout' } },
        { button: 'layout-mode-button', path: '/api/interface-settings', body: { setting: 'layout', mode: 'fill' }, toast: 'Stretch Layout Activated',
          before: { active: false, hint: 'Switch to stretch' }, after: { active: true, hint: 'Switch to 16:10' } },
        { button: 'background-mode-button', path: '/api/background', body: { mode: 'dark' }, toast: 'Background Grey',
          before: { hint: 'Use dark gray background' }, after: { hint: 'Use black background' } },
        { button: 'background-mode-button', path: '/api/background', body: { mode: 'black' }, toast: 'Background Black',
          before: { hint: 'Use black background' }, after: { hint: 'Use standard background' } },
        { button: 'background-mode-button', path: '/api/background', body: { mode: 'standard' }, toast: 'Background Blue',
          before: { hint: 'Use standard background' }, after: { hint: 'Use dark gray background' } },
    ];

    await withPage({}, async ({ page, server }) => {
        for (const [index, { button, path, body, toast: text, before, after }] of cases.entries()) {
            const pick = (look, wanted) => Object.fromEntries(Object.keys(wanted).map((key) => [key, look[key]]));
            assert.deepEqual(pick(await buttonLook(page, button), before), before, `${text}, before`);

            const sentBefore = bodiesTo(server, path).length;
            await pressSetting(page, button);
            await waitUntil(async () => (await shownToast(page)) === text, text);
            assert.deepEqual(bodiesTo(server, path).slice(sentBefore), [body], text);
            await waitUntil(async () => JSON.stringify(pick(await buttonLook(page, button), after)) === JSON.stringify(after), `${text}, after (${index})`);
        }

        const shown = await page.evaluate(() => ({
            background: document.body.getAttribute('data-background-mode'),
            layout: document.body.getAttribute('data-layout-mode'),
            faderSensitivity: window.corvantaFaderSensitivity,
            indicator: !document.getElementById('edit-mode-indicator').hidden,
        }));
        assert.deepEqual(shown, { background: 'standard', layout: 'fill', faderSensitivity: 1, indicator: true });
    });
});

test('two taps before the first answer send the two opposite values, in order', async () => {
    let releaseFirst = null;
    const prepare = (server) => {
        const answer = server.routes.get('POST /api/interface-settings');
        server.setRoute('POST /api/interface-settings', async (request) => {
            if (releaseFirst === null)
                await new Promise((resolve) => { releaseFirst = resolve; });
            return answer(request);
        });
    };

    await withPage({ prepare }, async ({ page, server }) => {
        await pressSetting(page, 'momentum-mode-button');
        await waitUntil(() => releaseFirst !== null, 'the first request');
        await pressSetting(page, 'momentum-mode-button');
        assert.equal(await page.evaluate(() => window.corvantaMomentumEnabled), true);

        releaseFirst();
        await waitUntil(() => bodiesTo(server, '/api/interface-settings').length === 2, 'the second request');
        assert.deepEqual(bodiesTo(server, '/api/interface-settings'), [{ setting: 'momentum', enabled: false }, { setting: 'momentum', enabled: true }]);
        await waitUntil(async () => (await shownToast(page)) === 'Momentum Activated', 'the second toast');
        assert.equal(server.feedbackState.momentumEnabled, true);
    });
});

test('a refused change says so in the toast and leaves the setting as the program has it', async () => {
    const cases = [
        { button: 'slow-mode-button', path: '/api/interface-settings', text: 'Could not change interface setting', read: () => window.corvantaFaderSensitivity, kept: 0.5 },
        { button: 'background-mode-button', path: '/api/background', text: 'Could not change background', read: () => document.body.getAttribute('data-background-mode'), kept: 'standard' },
    ];

    for (const { button, path, text, read, kept } of cases) {
        await withPage({ prepare: (server) => server.setRoute('POST ' + path, () => errorReply('Settings cannot be stored.', 500)), allowedErrors: [/status of 500/] },
                       async ({ page }) => {
                           const lookBefore = await buttonLook(page, button);
                           await pressSetting(page, button);
                           await waitUntil(async () => (await shownToast(page)) === text, text);
                           assert.equal(await page.evaluate(read), kept, text);
                           assert.deepEqual(await buttonLook(page, button), lookBefore, text);
                           assert.equal(await page.evaluate(() => document.getElementById('connection-status').textContent), text);
                       });
    }
});

test('a change whose step throws after its request holds up no later change, and the page takes the program\'s settings again', async () => {
    const prepare = (server) => server.setRoute('POST /api/background', () => errorReply('Settings cannot be stored.', 500));

    await withPage({ prepare, allowedErrors: [/status of 500/, /The background listener failed/] }, async ({ page, server }) => {
        // A listener that throws when the refused background is put back: that step fails after its request.
        await page.evaluate(() => {
            const stop = window.corvantaPage.state.subscribe('backgroundMode', (mode) => {
                if (mode === 'standard') {
                    stop();
                    throw new Error('The background listener failed.');
                }
            });
        });
        await pressSetting(page, 'background-mode-button');
        await waitUntil(() => server.requestsTo('POST', '/api/background').length === 1, 'the refused change');

        await pressSetting(page, 'momentum-mode-button');
        await waitUntil(() => bodiesTo(server, '/api/interface-settings').length === 1, 'the later change');
        await waitUntil(async () => (await shownToast(page)) === 'Momentum Deactivated', 'its toast');

        // What the program holds reaches the page again.
        server.feedbackState.slowFaders = false;
        await page.evaluate(() => window.corvantaPage.refreshFeedbackState());
        assert.deepEqual(await page.evaluate(() => [window.corvantaFaderSensitivity, window.corvantaMomentumEnabled]), [1, false]);
    });
});

test('full screen: entered and left with its toasts and labels, or the reason it could not be', async () => {
    await withPage({}, async ({ page }) => {
        const look = () => buttonLook(page, 'fullscreen-button');
        assert.deepEqual(await look(), { active: false, hint: 'Full screen', label: 'Enter full screen', pressed: null });

        await pressSetting(page, 'fullscreen-button');
        await waitUntil(async () => (await shownToast(page)) === 'Full Screen Activated', 'full screen');
        await waitUntil(async () => (await look()).active, 'the button to follow');
        assert.deepEqual(await look(), { active: true, hint: 'Exit full screen', label: 'Exit full screen', pressed: null });

        await pressSetting(page, 'fullscreen-button');
        await waitUntil(async () => (await shownToast(page)) === 'Full Screen Deactivated', 'leaving full screen');
        await waitUntil(async () => !(await look()).active, 'the button to follow');
        assert.deepEqual(await look(), { active: false, hint: 'Full screen', label: 'Enter full screen', pressed: null });
    });

    const refusals = [
        { initScript: 'delete Element.prototype.requestFullscreen; delete Element.prototype.webkitRequestFullscreen;', text: 'Use your browser full-screen command' },
        { initScript: 'Element.prototype.requestFullscreen = () => Promise.reject(new TypeError("Permissions check failed"));', text: 'Full screen was blocked by the browser' },
    ];

    for (const { initScript, text } of refusals) {
        await withPage({ initScript }, async ({ page }) => {
            await pressSetting(page, 'fullscreen-button');
            await waitUntil(async () => (await shownToast(page)) === text, text);
        });
    }

    const hostingApp = 'window.CorvantaNativeMidi = { sendNote: () => true, sendControlChange: () => true, sendRelativeControlChange: () => true };';
    await withPage({ initScript: hostingApp }, async ({ page }) => {
        assert.equal(await page.evaluate(() => document.getElementById('fullscreen-button').hidden), true);
    });
});

test('while edit mode is on, "Edit" blinks beside the gear: shown for the first half of every second', async () => {
    await withPage({ prepare: (server) => { server.feedbackState.editModeEnabled = true; } }, async ({ page, server }) => {
        await waitUntil(() => page.evaluate(() => !document.getElementById('edit-mode-indicator').hidden), 'the indicator');
        const opacities = await page.evaluate(() => {
            const indicator = document.getElementById('edit-mode-indicator');
            const [blink] = indicator.getAnimations();
            blink.pause();
            return [0, 250, 499, 500, 750, 999, 1250, 1750].map((time) => {
                blink.currentTime = time;
                return [time, getComputedStyle(indicator).opacity];
            });
        });
        assert.deepEqual(opacities, [[0, '1'], [250, '1'], [499, '1'], [500, '0'], [750, '0'], [999, '0'], [1250, '1'], [1750, '0']]);
        assert.equal(await page.textContent('#edit-mode-indicator'), 'Edit');

        server.feedbackState.editModeEnabled = false;
        await page.evaluate(() => window.corvantaPage.refreshFeedbackState());
        assert.equal(await page.evaluate(() => document.getElementById('edit-mode-indicator').hidden), true);
    });
});
