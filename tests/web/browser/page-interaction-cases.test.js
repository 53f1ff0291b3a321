'use strict';

// How each kind of control turns a gesture into what it sends, as a table of cases: the fader's
// claim of a touch, the slow-fader sensitivity, the knob's step size by speed and its tap, the
// tempo bar's dead zone, its taps by zone and its direction. Each case runs on a fresh page on a
// stopped clock; what the page sent is read inside the page.

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil } = require('../support/browser-harness');
const { touchScreen, sentMessages, controlCentre, showUpperPage } = require('../support/touch-input');

const withPage = usePageFixture(test);

/** What the page sent for one control: the last fader value, the sum of steps and the notes. */
async function sentFor(page, id) {
    const messages = (await sentMessages(page)).filter((message) => message.controlId === id);
    const values = messages.filter((message) => message.action === 'cc').map((message) => message.value);
    return {
        value: values.length > 0 ? values[values.length - 1] : null,
        steps: messages.filter((message) => message.action === 'relative-cc').reduce((sum, message) => sum + message.delta, 0),
        notes: messages.filter((message) => message.action === 'note').map((message) => [message.noteNumber, message.pressed]),
    };
}

function withControl(id, changes) {
    return (server) => Object.assign(server.controls.find((control) => control.id === id), changes);
}

/** A touch on the fader's cap that moves up by travel pixels after waiting afterMs. */
function touchFader(travel, afterMs) {
    return async ({ page, context, centre }) => {
        const screen = await touchScreen(context, page);
        await screen.start({ x: centre.x, y: centre.y, id: 1 });
        await page.clock.runFor(afterMs);
        await screen.move({ x: centre.x, y: centre.y - travel, id: 1 });
        await page.clock.runFor(20);
        await screen.end();
    };
}

/** A mouse drag across by the given offsets, from offset start of the control's centre. */
function mouseDrag(offsets, { start = 0, vertical = false, holdMs = 0 } = {}) {
    return async ({ page, centre }) => {
        const at = (offset) => (vertical ? [centre.x, centre.y + offset] : [centre.x + start + offset, centre.y]);
        await page.mouse.move(...at(0));
        await page.mouse.down();

        for (const offset of offsets) {
            await page.mouse.move(...at(offset));
            await page.clock.runFor(5);
        }

        await page.clock.runFor(holdMs);
        await page.mouse.up();
    };
}

/** A press at a fraction of the control's width that slides by slide pixels before it lifts. */
function tapAt(fraction, slide = 0) {
    return async ({ page, box }) => {
        const x = Math.round(box.left + box.width * fraction);
        await page.mouse.move(x, box.y);
        await page.mouse.down();
        await page.mouse.move(x + slide, box.y);
        await page.mouse.up();
    };
}

const noMomentum = (server) => {
    server.feedbackState.momentumEnabled = false;
};

const cases = [
    // A touch in the upper workspace claims a fader after 8 pixels, or 16 within the first 45 ms.
    { name: 'fader touch, 7 px after 100 ms', id: 'cc-control-6', act: touchFader(7, 100), expect: { value: null } },
    { name: 'fader touch, 8 px after 100 ms', id: 'cc-control-6', act: touchFader(8, 100), sends: 'value' },
    { name: 'fader touch, 12 px after 30 ms', id: 'cc-control-6', act: touchFader(12, 30), expect: { value: null } },
    { name: 'fader touch, 16 px after 30 ms', id: 'cc-control-6', act: touchFader(16, 30), sends: 'value' },

    // Slow faders move the value by half: a drag up by a quarter of the fader's height.
    { name: 'fader drag with slow faders', id: 'cc-control-6', act: mouseDrag([-105], { vertical: true }), faderQuarter: 0.5 },
    { name: 'fader drag at normal speed', id: 'cc-control-6', prepare: (server) => { server.feedbackState.slowFaders = false; },
      act: mouseDrag([-105], { vertical: true }), faderQuarter: 1 },

    // Knobs step every 8 / (speed / 100) pixels: a 100-pixel drag.
    { name: 'knob at speed 10', id: 'cc-control-2', prepare: noMomentum, act: mouseDrag([50, 100], { start: -50 }), expect: { steps: 1 } },
    { name: 'knob at speed 20', id: 'cc-control-4', prepare: noMomentum, act: mouseDrag([50, 100], { start: -50 }), expect: { steps: 2 } },
    { name: 'knob at speed 100', id: 'cc-control-4', prepare: (server) => { noMomentum(server); withControl('cc-control-4', { speed: 100 })(server); },
      act: mouseDrag([50, 100], { start: -50 }), expect: { steps: 12 } },

    // A knob tap is its press note, pressed and released 45 ms later; a long or moving press is not.
    { name: 'knob tap', id: 'cc-control-2', act: mouseDrag([]), expect: { notes: [[83, true], [83, false]], steps: 0 } },
    { name: 'knob held 600 ms', id: 'cc-control-2', act: mouseDrag([], { holdMs: 600 }), expect: { notes: [] } },
    { name: 'knob moved 3 px', id: 'cc-control-2', act: mouseDrag([3]), expect: { notes: [] } },

    // The tempo bar waits for 50 pixels; then a step every 12 / (speed / 100) pixels, reversed by the factory mapping.
    { name: 'tempo bar drag of 50 px', id: 'cc-control-7', prepare: noMomentum, act: mouseDrag([25, 50], { start: -300 }), expect: { steps: 0 } },
    { name: 'tempo bar drag of 98 px at speed 50', id: 'cc-control-7', prepare: noMomentum, act: mouseDrag([50, 98], { start: -300 }), expect: { steps: -2 } },
    { name: 'tempo bar drag of 74 px at speed 100', id: 'cc-control-7', prepare: (server) => { noMomentum(server); withControl('cc-control-7', { speed: 100 })(server); },
      act: mouseDrag([50, 74], { start: -300 }), expect: { steps: -2 } },
    { name: 'tempo bar drag, direction not reversed', id: 'cc-control-7',
      prepare: (server) => { noMomentum(server); withControl('cc-control-7', { reverseDirection: false })(server); },
      act: mouseDrag([50, 98], { start: -300 }), expect: { steps: 2 } },

    // Taps by zone, whatever the finger slid within 50 pixels, and never reversed.
    { name: 'tempo bar minus zone tap', id: 'cc-control-7', act: tapAt(0.1, 30), expect: { steps: -1, notes: [] } },
    { name: 'tempo bar plus zone tap', id: 'cc-control-7', act: tapAt(0.9, -30), expect: { steps: 1, notes: [] } },
    { name: 'tempo bar tap beside the lock', id: 'cc-control-7', act: tapAt(0.35), expect: { steps: 0, notes: [] } },
    { name: 'tempo bar lock tap', id: 'cc-control-7', act: tapAt(0.5), expect: { steps: 0, notes: [[110, true], [110, false]] } },
];

test('gestures on faders, knobs and the tempo bar send what their kind and configuration say', async () => {
    for (const { name, id, prepare, act, expect, sends, faderQuarter } of cases) {
        await withPage({ hasTouch: true, clock: 'paused', prepare }, async ({ page, server, context }) => {
            await waitUntil(() => server.sessions.size === 1, 'the page to connect');
            await showUpperPage(page, id === 'cc-control-7' ? 'main' : 'mixer');
            const centre = await controlCentre(page, id);
            const box = await page.evaluate((controlId) => {
                const rect = document.querySelector(`[data-control-id="${controlId}"]`).getBoundingClientRect();
                return { left: rect.left, width: rect.width, y: Math.round(rect.top + rect.height / 2) };
            }, id);

            await act({ page, context, centre, box });
            await page.clock.runFor(100);
            const sent = await sentFor(page, id);

            if (expect)
                assert.deepEqual(Object.fromEntries(Object.keys(expect).map((key) => [key, sent[key]])), expect, name);
            if (sends === 'value')
                assert.ok(sent.value > 64, `${name}: ${sent.value}`);
            if (faderQuarter)
                assert.equal(sent.value, Math.round(64 + 105 / centre.height * 127 * faderQuarter), name);
        });
    }
});
