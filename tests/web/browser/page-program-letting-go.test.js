// The page lets go of what it holds when it cannot be played, against the real program with its
// virtual MIDI ports: hidden, its socket gone while a pad is held, a page swipe or the editor
// over a held pad, one of two fingers on one pad, one of two pads held on the same note; what reaches the arranger's output is
// read from the port's log. And a press
// the program refuses while the USB route has the output shows the program's reason, where the
// USB cover's own lines stay readable. Runs inside an isolated network namespace; each test
// starts the program afresh.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { waitUntil, centreOf, pressAndRelease, shownToast, connectionErrorPatterns } = require('../support/browser-harness');
const { programPort, withArrangerPorts, noteLogLines, useProgramFixture } = require('../support/program-under-test');
const { touchScreen, sentMessages, controlCentre } = require('../support/touch-input');
const { views } = require('../support/page-screenshots');

const withProgram = useProgramFixture(test);
const control = (id) => `[data-control-id="${id}"]`;
const outputFolder = path.join(process.env.CORVANTA_ARTEFACT_DIR || path.join(os.tmpdir(), 'corvanta-test-artefacts'), 'page-screenshots');

/** The arranger's output log lines of a control's note: { on, off }. */
async function noteLinesOf(page, id) {
    return noteLogLines(await page.evaluate((target) => document.querySelector(target).controlConfiguration, control(id)));
}

/** The notes the page has sent on its sockets, as [controlId, pressed]. */
async function notesSent(page) {
    return (await sentMessages(page)).filter((message) => message.action === 'note').map((message) => [message.controlId, message.pressed]);
}

async function holdWithMouse(page, id) {
    const { x, y } = await centreOf(page, control(id));
    await page.mouse.move(x, y);
    await page.mouse.down();
}

test('a pad held when the page is hidden: its note-off reaches the output, and the later lift sends nothing more', async () => {
    await withProgram(withArrangerPorts, {}, async ({ page, program }) => {
        const { on, off } = await noteLinesOf(page, 'control-33');
        await holdWithMouse(page, 'control-33');
        await waitUntil(() => program.outputLog() === on, 'the note-on at the output');

        // Headless Chromium never hides a page: it is told as a locked screen or another app in front would tell it.
        await page.evaluate(() => {
            Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
            document.dispatchEvent(new Event('visibilitychange'));
        });
        await waitUntil(() => program.outputLog() === on + off, 'the note-off at the output');

        await page.mouse.up();
        assert.deepEqual(await notesSent(page), [['control-33', true], ['control-33', false]]);
    });
});

test('a pad held while the page\'s socket goes, lifted, and the page back on a new socket: one note-on and one note-off at the output', async () => {
    const cases = [
        { what: 'the page closes its socket', cut: (page) => page.evaluate(() => window.__pageTraffic.sockets.at(-1).close()) },
        { what: 'the connection is reset under both ends', cut: () => execFileSync('ss', ['-K', '-tn', 'sport', '=', ':' + programPort]) },
    ];

    for (const { what, cut } of cases) {
        await withProgram(withArrangerPorts, { clock: 'paused', allowedErrors: connectionErrorPatterns }, async ({ page, program }) => {
            const { on, off } = await noteLinesOf(page, 'control-33');
            await holdWithMouse(page, 'control-33');
            await waitUntil(() => program.outputLog() === on, 'the note-on at the output');

            // The page's check of the program would reconnect it at once: it is held until the finger has lifted.
            const heldChecks = [];
            await page.route('**/api/connection-state', (route) => heldChecks.push(route));
            await cut(page);
            await waitUntil(() => page.evaluate(() => window.__pageTraffic.sockets[0].readyState === WebSocket.CLOSED), 'the socket to close');
            await page.mouse.up();
            await page.unroute('**/api/connection-state');
            // Those that the unroute has not let go on already.
            await Promise.all(heldChecks.map((route) => route.continue().catch(() => {})));
            // Or the reconnect 500 ms after the close, on the page's stopped clock.
            await page.clock.runFor(600);
            await waitUntil(() => page.evaluate(() => window.__pageTraffic.opened === 2), 'the page to reconnect');

            // A kept note-off would have gone first, as the new socket opened: the program ended
            // the note with the session that started it, and the page sends it no second time.
            assert.deepEqual(await notesSent(page), [['control-33', true]], what);
            await waitUntil(() => program.outputLog() === on + off, 'one note-on and one note-off at the output: ' + what);
        });
    }
});

test('a two-finger page swipe that begins while a note sounds ends that note', async () => {
    await withProgram(withArrangerPorts, { hasTouch: true, clock: 'paused' }, async ({ page, context, program }) => {
        const { on, off } = await noteLinesOf(page, 'control-6');
        const screen = await touchScreen(context, page);
        const first = await controlCentre(page, 'control-6');
        const second = await controlCentre(page, 'control-7');
        const fingersAt = (offset) => [{ x: first.x + offset, y: first.y, id: 1 }, { x: second.x + offset, y: second.y, id: 2 }];

        await screen.start(fingersAt(0)[0]);
        await page.clock.runFor(20);
        await waitUntil(() => program.outputLog() === on, 'the note-on at the output');

        await screen.start(...fingersAt(0));

        for (let step = 1; step <= 4; ++step) {
            await screen.move(...fingersAt(-25 * step));
            await page.clock.runFor(10);
        }

        await waitUntil(() => program.outputLog() === on + off, 'the note-off at the output');
        await screen.end();
        await page.clock.runFor(100);
        assert.equal(await page.evaluate(() => window.corvantaPage.state.get('upperWorkspacePage')), 'browsers');
        assert.deepEqual(await notesSent(page), [['control-6', true], ['control-6', false]]);
    });
});

test('the editor opening over one pad ends the note of another pad still held', async () => {
    await withProgram(Object.assign({ webEditMode: 1 }, withArrangerPorts), { hasTouch: true, clock: 'paused' }, async ({ page, context, program }) => {
        await waitUntil(() => page.evaluate(() => window.corvantaPage.state.get('editModeEnabled')), 'edit mode');
        const held = await noteLinesOf(page, 'control-43');
        const opener = await noteLinesOf(page, 'control-5');
        const screen = await touchScreen(context, page);
        const openerFinger = Object.assign(await controlCentre(page, 'control-5'), { id: 1 });

        // Held with the mouse, which takes no long press of its own.
        await holdWithMouse(page, 'control-43');
        await waitUntil(() => program.outputLog() === held.on, 'the held pad\'s note-on');

        // The long press ends its own note, then the editor opens over the held pad.
        await screen.start(openerFinger);
        await page.clock.runFor(550);
        await waitUntil(() => page.evaluate(() => document.getElementById('control-editor').open), 'the editor to open');
        await waitUntil(() => program.outputLog() === held.on + opener.on + opener.off + held.off, 'both notes ended at the output');

        await screen.end();
        await page.mouse.up();
        await page.clock.runFor(100);
        assert.deepEqual(await notesSent(page), [['control-43', true], ['control-5', true], ['control-5', false], ['control-43', false]]);
    });
});

test('two fingers on one lower-section pad: the note sounds until the last finger lifts, then ends once', async () => {
    await withProgram(withArrangerPorts, { hasTouch: true }, async ({ page, context, program }) => {
        // Intro 1, note 10 on channel 1.
        const { on, off } = await noteLinesOf(page, 'control-43');
        const other = await noteLinesOf(page, 'control-3');
        const screen = await touchScreen(context, page);
        const pad = await controlCentre(page, 'control-43');

        await screen.start({ x: pad.x - 10, y: pad.y, id: 1 });
        await waitUntil(() => program.outputLog() === on, 'the first finger\'s note-on');
        await screen.start({ x: pad.x + 10, y: pad.y, id: 2 });
        await screen.lift(1);

        // A tap on another pad after the lift shows that the program has handled what came before it.
        await pressAndRelease(page, control('control-3'));
        await waitUntil(() => program.outputLog() === on + other.on + other.off, 'the other pad\'s tap, and nothing more of the held pad');

        await screen.lift(2);
        await waitUntil(() => program.outputLog() === on + other.on + other.off + off, 'the note-off with the last lift');
        assert.deepEqual(await notesSent(page), [['control-43', true], ['control-3', true], ['control-3', false], ['control-43', false]]);
    });
});

test('two pads set to one note, held by two fingers: the note ends only with the last lift', async () => {
    await withProgram(withArrangerPorts, { hasTouch: true }, async ({ page, context, program }) => {
        const first = await page.evaluate((target) => document.querySelector(target).controlConfiguration, control('control-1'));
        const stored = (await program.postJson('/api/control-configuration', { operation: 'get', id: 'control-2', name: '' })).reply.control;
        const moved = Object.assign({}, stored, { operation: 'set', messageNumber: first.messageNumber, midiChannel: first.midiChannel });
        assert.equal((await program.postJson('/api/control-configuration', moved)).status, 200);
        await waitUntil(async () => (await noteLinesOf(page, 'control-2')).on === noteLogLines(first).on, 'the page to take the new mapping', 5000);

        const { on, off } = noteLogLines(first);
        const other = await noteLinesOf(page, 'control-3');
        const screen = await touchScreen(context, page);

        await holdWithMouse(page, 'control-1');
        await waitUntil(() => program.outputLog() === on, 'the first finger\'s note-on');
        await screen.start(Object.assign(await controlCentre(page, 'control-2'), { id: 1 }));
        await waitUntil(() => program.outputLog() === on + on, 'the second finger\'s note-on');

        // The first finger lifts; a tap on another pad after it shows that the program has handled the lift.
        await page.mouse.up();
        await pressAndRelease(page, control('control-3'));
        await waitUntil(() => program.outputLog() === on + on + other.on + other.off, 'the other pad\'s tap, and no note-off under the second finger');

        await screen.end();
        await waitUntil(() => program.outputLog() === on + on + other.on + other.off + off, 'the note-off with the last lift');
        assert.deepEqual(await notesSent(page), [['control-1', true], ['control-2', true], ['control-1', false], ['control-3', true], ['control-3', false], ['control-2', false]]);
    });
});

test('a press refused while the USB route has the output shows the program\'s reason, below the USB cover\'s lines', async () => {
    fs.mkdirSync(outputFolder, { recursive: true });

    for (const view of views) {
        const settings = Object.assign({ surfaceMidiInputDeviceIdentifier: 'surface', surfaceMidiOutputDeviceIdentifier: 'surface' }, withArrangerPorts);

        await withProgram(settings, { viewport: view.viewport, hasTouch: view.hasTouch, clock: 'paused' }, async ({ page, program }) => {
            // The surface appears and the program takes the USB route; the page, on its stopped clock, has not asked since.
            fs.writeFileSync(path.join(program.ports, 'surface.present'), '');
            await waitUntil(async () => (await program.postJson('/api/connection-mode', { mode: 'usb' })).status === 200, 'the USB route');

            await pressAndRelease(page, control('control-33'));
            await waitUntil(() => page.evaluate(() => !document.getElementById('web-midi-overlay').hidden), 'the USB cover');
            await waitUntil(async () => (await shownToast(page)) !== null, 'the toast');

            assert.equal(await shownToast(page), 'USB MIDI is active in Corvanta Bridge.', view.name);
            assert.equal(program.outputLog(), '');

            const boxes = await page.evaluate(() => {
                const box = (element) => {
                    const { left, top, right, bottom } = element.getBoundingClientRect();
                    return { left, top, right, bottom };
                };
                return {
                    toast: box(document.getElementById('settings-toast')),
                    coverLines: box(document.querySelector('#web-midi-overlay .surface-overlay-message')),
                    window: { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight },
                };
            });
            const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
            const inside = (a, b) => a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
            assert.equal(overlap(boxes.toast, boxes.coverLines), false, view.name + ': the toast covers the cover\'s lines');
            assert.equal(inside(boxes.toast, boxes.window), true, view.name + ': the toast reaches outside the window');

            await page.screenshot({ path: path.join(outputFolder, view.name + '-usb-refusal.png'), animations: 'disabled', caret: 'hide' });
        });
    }
});
