'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil } = require('../support/browser-harness');

const withPage = usePageFixture(test);

function readLook(page, id) {
    return page.evaluate((controlId) => {
        const control = document.querySelector(`[data-control-id="${controlId}"]`);
        const style = getComputedStyle(control);
        return {
            hasFeedback: control.classList.contains('has-feedback'),
            feedbackColour: control.style.getPropertyValue('--feedback-colour'),
            textColour: style.color,
            background: style.backgroundImage,
        };
    }, id);
}

const hasFeedback = (page, id) => page.evaluate((controlId) => document.querySelector(`[data-control-id="${controlId}"]`).classList.contains('has-feedback'), id);

/** On a stopped clock, feedback is drawn only once the clock runs into the next display frame. */
async function hasFeedbackAfterFrame(page, id) {
    await page.clock.runFor(17);
    return hasFeedback(page, id);
}

test('pushed feedback colours a button exactly: velocity 22 at full intensity is yellow with dark text', async () => {
    await withPage({}, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        server.push({ type: 'midi-feedback-changed', id: 'control-1', velocity: 22 });
        await waitUntil(() => hasFeedback(page, 'control-1'), 'the pushed feedback');

        const look = await readLook(page, 'control-1');
        assert.equal(look.feedbackColour, 'rgb(235, 233, 0)');
        assert.equal(look.textColour, 'rgb(20, 20, 20)');
        assert.match(look.background, /^linear-gradient\(rgb\(235, 233, 0\) 0%, /);

        server.push({ type: 'midi-feedback-changed', id: 'control-1', velocity: 0 });
        await waitUntil(async () => !(await hasFeedback(page, 'control-1')), 'velocity 0 to remove the feedback look');
        assert.equal((await readLook(page, 'control-1')).textColour, 'rgb(217, 221, 229)');
    });
});

test('polled feedback colours every kind of control at its own intensity', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');

        server.feedbackState.values = [
            { id: 'reset-tap-tempo', velocity: 85 },
            { id: 'control-9', velocity: 1 },
            { id: 'cc-control-14', velocity: 64 },
            { id: 'cc-control-2', velocity: 43 },
            { id: 'not-a-control', velocity: 5 },
        ];
        await page.clock.runFor(2000);
        await waitUntil(() => hasFeedbackAfterFrame(page, 'cc-control-2'), 'the polled feedback');

        const cases = [
            // intensity 100
            { id: 'reset-tap-tempo', colour: 'rgb(0, 7, 235)', text: 'rgb(204, 204, 204)' },
            // intensity 75: each channel three quarters of the way from grey
            { id: 'control-9', colour: 'rgb(198, 23, 23)', text: 'rgb(204, 204, 204)' },
            // fader at intensity 100
            { id: 'cc-control-14', colour: 'rgb(0, 235, 229)', text: null },
            // knob at intensity 35
            { id: 'cc-control-2', colour: 'rgb(60, 141, 59)', text: null },
        ];

        for (const { id, colour, text } of cases) {
            const look = await readLook(page, id);
            assert.equal(look.hasFeedback, true, id);
            assert.equal(look.feedbackColour, colour, id);

            if (text)
                assert.equal(look.textColour, text, id);
        }
    });
});

test('a change of the global intensity recomputes fixed colours and feedback', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        server.push({ type: 'midi-feedback-changed', id: 'control-1', velocity: 22 });
        await waitUntil(() => hasFeedbackAfterFrame(page, 'control-1'), 'the pushed feedback');

        const masterColour = () => page.evaluate(() => document.querySelector('[data-control-id="cc-control-15"]').style.getPropertyValue('--control-colour'));
        assert.equal(await masterColour(), 'rgb(235, 0, 11)');

        server.feedbackState.globalColorIntensity = 50;
        await page.clock.runFor(2000);
        await waitUntil(async () => (await masterColour()) !== 'rgb(235, 0, 11)', 'the new intensity');

        assert.equal(await masterColour(), 'rgb(162, 45, 51)');
        assert.equal((await readLook(page, 'control-1')).feedbackColour, 'rgb(162, 161, 45)');
    });
});

test('the tempo lock shows the feedback on the tempo bar', async () => {
    await withPage({}, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        const lock = () => page.evaluate(() => {
            const button = document.getElementById('tempo-lock-button');
            return { locked: button.classList.contains('is-locked'), pressed: button.getAttribute('aria-pressed'), text: button.innerText.split('\n') };
        });
        const lockTextColour = () => page.evaluate(() => getComputedStyle(document.getElementById('tempo-lock-button')).color);

        assert.deepEqual(await lock(), { locked: false, pressed: 'false', text: ['Tempo', 'Lock'] });
        const plainTextColour = await lockTextColour();
        server.push({ type: 'midi-feedback-changed', id: 'cc-control-7', velocity: 5 });
        await waitUntil(async () => (await lock()).locked, 'the lock to turn on');
        assert.equal((await lock()).pressed, 'true');
        // Velocity 5 at the bar's intensity of 50 %.
        assert.equal(await lockTextColour(), 'rgb(162, 67, 45)');

        // Off again, the lock reads as before any feedback, not in the dim grey of velocity 0.
        server.push({ type: 'midi-feedback-changed', id: 'cc-control-7', velocity: 0 });
        await waitUntil(async () => !(await lock()).locked, 'the lock to turn off');
        assert.equal(await lockTextColour(), plainTextColour);
    });
});

test('a sent press flashes the surface for the configured length when the flash is on for buttons', async () => {
    await withPage({
        clock: 'paused',
        prepare: (server) => Object.assign(server.feedbackState, {
            visualFeedbackEnabled: true,
            visualFeedbackButtons: true,
            visualFeedbackIntensity: 60,
            visualFeedbackLengthMs: 50,
        }),
    }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        const flashing = () => page.evaluate(() => document.querySelector('.control-surface').classList.contains('is-midi-message-sent'));

        const box = await page.evaluate(() => {
            const rect = document.querySelector('[data-control-id="control-33"]').getBoundingClientRect();
            return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
        });
        await page.mouse.move(box.x, box.y);
        await page.mouse.down();
        await page.clock.runFor(20);
        assert.equal(await flashing(), true);
        assert.deepEqual(await page.evaluate(() => {
            const surface = document.querySelector('.control-surface');
            return [surface.style.getPropertyValue('--midi-feedback-opacity'), surface.style.getPropertyValue('--midi-feedback-duration')];
        }), ['0.6', '50ms']);

        await page.clock.runFor(60);
        assert.equal(await flashing(), false);

        // A knob turn is not flashed while the knob switch is off.
        await page.mouse.up();
        await page.clock.runFor(100);
        assert.equal(await flashing(), false);
    });
});

test('haptic ticks: at most one per 35 ms, 30 ms long at full intensity', async () => {
    await withPage({
        clock: 'paused',
        initScript: () => {
            window.__vibrations = [];
            navigator.vibrate = (duration) => {
                window.__vibrations.push([Date.now(), duration]);
                return true;
            };
        },
    }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        const press = async (id) => {
            const box = await page.evaluate((controlId) => {
                const rect = document.querySelector(`[data-control-id="${controlId}"]`).getBoundingClientRect();
                return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
            }, id);
            await page.mouse.move(box.x, box.y);
            await page.mouse.down();
            await page.mouse.up();
        };

        await press('control-33');
        await page.clock.runFor(10);
        await press('control-34');
        await page.clock.runFor(40);
        await press('control-35');
        await waitUntil(() => server.socketMessages.length === 6, 'the three notes');

        const vibrations = await page.evaluate(() => window.__vibrations);
        assert.deepEqual(vibrations.map(([, duration]) => duration), [30, 30]);
        assert.equal(vibrations[1][0] - vibrations[0][0], 50);
    });
});
