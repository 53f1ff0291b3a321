'use strict';

// Touch gestures on the page: the delayed note start in the upper workspace, two-finger page
// swipes, the long press that opens the editor, lost pointer capture, the end of a drag with and
// without a fling, the edge guard and the browser's own touch handling. The page runs on a
// stopped clock; what it sends is read inside the page, so "nothing was sent" is seen at once.

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, waitForPageRequests } = require('../support/browser-harness');
const { touchScreen, sentMessages, sentNotes, sentSteps, controlCentre, showUpperPage } = require('../support/touch-input');

const withPage = usePageFixture(test);
const control = (id) => `[data-control-id="${id}"]`;

function connected(server) {
    return waitUntil(() => server.sessions.size === 1, 'the page to connect');
}

function editModeOn(server) {
    server.feedbackState.editModeEnabled = true;
}

const editorOpen = (page) => page.evaluate(() => document.getElementById('control-editor').open);
const editorRequests = (server) => server.requestsTo('POST', '/api/control-configuration').filter((request) => JSON.parse(request.body).operation === 'get');

test('a touch on a user button waits 20 ms showing that it is pending; the lower section sounds at once; a quick tap plays on and off', async () => {
    await withPage({ hasTouch: true, clock: 'paused' }, async ({ page, server, context }) => {
        await connected(server);
        const screen = await touchScreen(context, page);
        const classes = () => page.evaluate(() => Array.from(document.querySelector('[data-control-id="control-3"]').classList).filter((name) => name.startsWith('is-')));

        const user = await controlCentre(page, 'control-3');
        await screen.start({ x: user.x, y: user.y, id: 1 });
        assert.deepEqual(await classes(), ['is-touch-pending']);
        await page.clock.runFor(19);
        assert.deepEqual(await sentNotes(page), []);
        await page.clock.runFor(1);
        assert.deepEqual(await sentNotes(page), [['control-3', 42, true]]);
        assert.deepEqual(await classes(), ['is-pressed']);
        await screen.end();
        assert.deepEqual(await classes(), []);

        const intro = await controlCentre(page, 'control-43');
        await screen.start({ x: intro.x, y: intro.y, id: 2 });
        assert.deepEqual((await sentNotes(page)).slice(2), [['control-43', 10, true]]);
        await screen.end();

        const other = await controlCentre(page, 'control-4');
        await screen.start({ x: other.x, y: other.y, id: 3 });
        await page.clock.runFor(5);
        await screen.end();
        assert.deepEqual((await sentNotes(page)).slice(4), [['control-4', 43, true], ['control-4', 43, false]]);
    });
});

test('two fingers swiping from two buttons change the page at 80 pixels of centre travel and not at 79, and play no note', async () => {
    const cases = [
        { travel: -80, page: 'browsers' },
        { travel: -79, page: 'main' },
        { travel: 80, page: 'mixer' },
        { travel: 79, page: 'main' },
    ];

    for (const { travel, page: expectedPage } of cases) {
        await withPage({ hasTouch: true, clock: 'paused' }, async ({ page, server, context }) => {
            await connected(server);
            const screen = await touchScreen(context, page);
            const first = await controlCentre(page, 'control-6');
            const second = await controlCentre(page, 'control-7');
            const fingersAt = (offset) => [{ x: first.x + offset, y: first.y, id: 1 }, { x: second.x + offset, y: second.y, id: 2 }];

            await screen.start(...fingersAt(0));
            await page.clock.runFor(10);

            for (let step = 1; step <= 4; ++step) {
                await screen.move(...fingersAt(Math.round(travel * step / 4)));
                await page.clock.runFor(10);
            }

            await page.clock.runFor(100);
            await screen.end();
            await page.clock.runFor(100);

            assert.equal(await page.evaluate(() => window.corvantaPage.state.get('upperWorkspacePage')), expectedPage, `travel ${travel}`);
            assert.deepEqual(await sentNotes(page), [], `travel ${travel}`);
        });
    }
});

test('a long press in edit mode opens the editor once, also when the browser adds its menu; outside edit mode it plays the note', async () => {
    await withPage({ hasTouch: true, clock: 'paused', prepare: editModeOn }, async ({ page, server, context }) => {
        await connected(server);
        const screen = await touchScreen(context, page);
        const user = await controlCentre(page, 'control-5');

        await screen.start({ x: user.x, y: user.y, id: 1 });
        await page.clock.runFor(549);
        assert.equal(editorRequests(server).length, 0);
        await page.clock.runFor(1);
        await waitUntil(() => editorOpen(page), 'the editor to open');

        // The menu gesture of a long touch arrives while the finger is still down.
        const menuShown = await page.evaluate(() => document.querySelector('[data-control-id="control-5"]').dispatchEvent(
            new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
        await screen.end();
        await page.clock.runFor(1000);
        assert.equal(menuShown, false);
        assert.equal(editorRequests(server).length, 1);
        // The note that had started is ended when the editor opens, and only then.
        assert.deepEqual(await sentNotes(page), [['control-5', 44, true], ['control-5', 44, false]]);
    });

    await withPage({ hasTouch: true, clock: 'paused' }, async ({ page, server, context }) => {
        await connected(server);
        const screen = await touchScreen(context, page);
        const user = await controlCentre(page, 'control-5');

        await screen.start({ x: user.x, y: user.y, id: 1 });
        await page.clock.runFor(1000);
        await screen.end();
        assert.equal(editorRequests(server).length, 0);
        assert.equal(await editorOpen(page), false);
        assert.deepEqual(await sentNotes(page), [['control-5', 44, true], ['control-5', 44, false]]);
    });
});

test('holding Octave − keeps a long press on Octave + from opening the editor; Octave + alone opens it', async () => {
    await withPage({ hasTouch: true, clock: 'paused', prepare: editModeOn }, async ({ page, server, context }) => {
        await connected(server);
        const screen = await touchScreen(context, page);
        const octaveUp = await controlCentre(page, 'control-39');
        const octaveDown = await controlCentre(page, 'control-40');

        await screen.start({ x: octaveDown.x, y: octaveDown.y, id: 1 }, { x: octaveUp.x, y: octaveUp.y, id: 2 });
        await page.clock.runFor(1000);
        await screen.end();
        assert.equal(editorRequests(server).length, 0);

        await screen.start({ x: octaveUp.x, y: octaveUp.y, id: 3 });
        await page.clock.runFor(600);
        await waitUntil(() => editorOpen(page), 'the editor to open');
        await screen.end();
        assert.equal(JSON.parse(editorRequests(server)[0].body).id, 'control-39');
    });
});

test('a control held while the editor opens over it sends nothing more: no drag behind the dialog, no tap when it lifts', async () => {
    // The tempo bar's zones and lock take no long press of their own; the browser's menu gesture opens the editor there.
    const cases = [
        { what: 'plus zone, menu gesture', id: 'cc-control-7', upperPage: 'main', at: (bar) => ({ x: bar.x + bar.width * 0.4, y: bar.y }), menu: '.tempo-increase', move: { x: 0, y: 0 } },
        { what: 'lock button, menu gesture', id: 'cc-control-7', upperPage: 'main', at: (bar) => bar, menu: '#tempo-lock-button', move: { x: 0, y: 0 } },
        { what: 'tempo bar, long press, then a swipe', id: 'cc-control-7', upperPage: 'main', at: (bar) => ({ x: bar.x - bar.width * 0.15, y: bar.y }), menu: null, move: { x: 200, y: 0 } },
        { what: 'knob, long press, then a turn', id: 'cc-control-5', upperPage: 'mixer', at: (knob) => knob, menu: null, move: { x: 100, y: 0 } },
        { what: 'fader, long press, then a push up', id: 'cc-control-6', upperPage: 'mixer', at: (fader) => fader, menu: null, move: { x: 0, y: -100 } },
    ];

    for (const { what, id, upperPage, at, menu, move } of cases) {
        await withPage({ hasTouch: true, clock: 'paused', prepare: editModeOn }, async ({ page, server, context }) => {
            await connected(server);
            await showUpperPage(page, upperPage);
            const screen = await touchScreen(context, page);
            const start = at(await controlCentre(page, id));

            await screen.start({ x: start.x, y: start.y, id: 1 });

            if (menu !== null)
                await page.evaluate((target) => document.querySelector(target).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })), menu);
            else
                await page.clock.runFor(550);

            await waitUntil(() => editorOpen(page), 'the editor to open');
            await screen.move({ x: start.x + move.x / 2, y: start.y + move.y / 2, id: 1 });
            await screen.move({ x: start.x + move.x, y: start.y + move.y, id: 1 });
            await page.clock.runFor(50);
            await screen.end();
            await page.clock.runFor(1000);
            assert.deepEqual(await sentMessages(page), [], what);
        });
    }
});

test('no control shows the browser\'s menu; in edit mode the menu gesture opens the editor', async () => {
    for (const editMode of [false, true]) {
        await withPage({ prepare: (server) => { server.feedbackState.editModeEnabled = editMode; } }, async ({ page, server }) => {
            const shown = await page.evaluate(() => Array.from(document.querySelectorAll('[data-control-id]')).filter((element) =>
                element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))).length);
            assert.equal(shown, 0);

            if (editMode)
                await waitUntil(() => editorOpen(page), 'the editor to open');
            else
                assert.equal(editorRequests(server).length, 0);
        });
    }
});

test('a control that loses its pointer ends as a cancel: a held note is ended once, a fader drag stops', async () => {
    await withPage({ hasTouch: true, clock: 'paused' }, async ({ page, server, context }) => {
        await connected(server);
        await page.evaluate(() => {
            window.addEventListener('pointerdown', (event) => {
                window.__lastPointerId = event.pointerId;
                window.__captured = false;
            }, true);
            window.addEventListener('gotpointercapture', () => {
                window.__captured = true;
            }, true);
        });
        const notesOf = async (id) => (await sentNotes(page)).filter(([noteControl]) => noteControl === id).map(([, , pressed]) => pressed);

        // The emulated touch screen does not report capture changes: the browser's event is sent as it would be.
        const screen = await touchScreen(context, page);
        const user = await controlCentre(page, 'control-1');
        await screen.start({ x: user.x, y: user.y, id: 1 });
        await page.clock.runFor(30);
        await page.evaluate(() => document.querySelector('[data-control-id="control-1"]').dispatchEvent(
            new PointerEvent('lostpointercapture', { pointerId: window.__lastPointerId, pointerType: 'touch', bubbles: true })));
        assert.deepEqual(await notesOf('control-1'), [true, false]);
        await screen.end();
        await page.clock.runFor(30);
        assert.deepEqual(await notesOf('control-1'), [true, false]);

        // A mouse pointer taken away by the page itself, once the control has it; the control hears of it with the next move.
        const takePointer = async (id) => {
            await waitUntil(() => page.evaluate(() => window.__captured), 'the control to capture the pointer');
            await page.evaluate((controlId) => document.querySelector(`[data-control-id="${controlId}"]`).releasePointerCapture(window.__lastPointerId), id);
        };
        const intro = await controlCentre(page, 'control-43');
        await page.mouse.move(intro.x, intro.y);
        await page.mouse.down();
        await takePointer('control-43');
        await page.mouse.move(intro.x + 1, intro.y);
        await waitUntil(async () => (await notesOf('control-43')).length === 2, 'the note-off');
        await page.mouse.up();
        assert.deepEqual(await notesOf('control-43'), [true, false]);

        await showUpperPage(page, 'mixer');
        const fader = await controlCentre(page, 'cc-control-6');
        const changes = async () => (await sentMessages(page)).filter((message) => message.action === 'cc').length;
        await page.mouse.move(fader.x, fader.y);
        await page.mouse.down();
        await page.mouse.move(fader.x, fader.y - 40);
        await page.clock.runFor(20);
        assert.equal(await changes(), 1);

        await takePointer('cc-control-6');
        await page.mouse.move(fader.x, fader.y - 41);
        await waitUntil(() => page.evaluate(() => !document.querySelector('[data-control-id="cc-control-6"]').faderState.active), 'the fader drag to end');
        await page.mouse.move(fader.x, fader.y - 80);
        await page.clock.runFor(20);
        await page.mouse.up();
        assert.equal(await changes(), 1);
    });
});

/** Drags with the mouse from x by the given offsets, one move every 5 ms of the page's clock. */
async function dragAcross(page, from, offsets) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();

    for (const offset of offsets) {
        await page.mouse.move(from.x + offset, from.y);
        await page.clock.runFor(5);
    }
}

test('a drag held still for 200 ms before lifting sends no further steps, on a knob and on the tempo bar', async () => {
    const cases = [
        { id: 'cc-control-5', upperPage: 'mixer', startOffset: -80, offsets: [20, 40, 60, 80, 100, 120, 140, 160] },
        { id: 'cc-control-7', upperPage: 'main', startOffset: -500, offsets: [30, 60, 90, 120, 150, 180, 210, 240] },
    ];

    for (const { id, upperPage, startOffset, offsets } of cases) {
        await withPage({ clock: 'paused' }, async ({ page, server }) => {
            await connected(server);
            await showUpperPage(page, upperPage);
            const centre = await controlCentre(page, id);
            const start = { x: centre.x + startOffset, y: centre.y };

            await dragAcross(page, start, offsets);
            await page.clock.runFor(200);
            const stepsBeforeRelease = await sentSteps(page, id);
            assert.notEqual(stepsBeforeRelease, 0, id);

            await page.mouse.up();
            await page.clock.runFor(2000);
            assert.equal(await sentSteps(page, id), stepsBeforeRelease, id);
        });
    }
});

test('a fling after a fast release slows frame by frame and stops, its steps following the pixels it moved', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await connected(server);
        await showUpperPage(page, 'mixer');
        const knob = await controlCentre(page, 'cc-control-5');

        await dragAcross(page, { x: knob.x - 80, y: knob.y }, [20, 40, 60, 80, 100, 120, 140, 160]);
        await page.mouse.up();
        const released = await page.evaluate(() => {
            const state = document.querySelector('[data-control-id="cc-control-5"]').knobState;
            window.__flingMoves = [];
            const onMove = state.momentum.onMove;
            state.momentum.onMove = (pixels) => {
                window.__flingMoves.push(pixels);
                onMove(pixels);
            };
            return { velocity: state.momentum.velocity, accumulator: state.accumulator };
        });
        const knobAngle = () => page.evaluate(() => document.querySelector('[data-control-id="cc-control-5"]').knobAngle);
        const angleBeforeFling = await knobAngle();

        await page.clock.runFor(3000);
        const moves = await page.evaluate(() => window.__flingMoves);
        assert.equal(await page.evaluate(() => document.querySelector('[data-control-id="cc-control-5"]').knobState.momentum.isFlinging()), false);

        // Each frame moves by the velocity times the frame's time, and the velocity falls by
        // 0.89 per 16.67 ms until it is below 0.025 pixels per millisecond.
        let velocity = released.velocity;
        let frames = 0;
        let pixels = 0;

        while (Math.abs(velocity) >= 0.025 || frames === 0) {
            pixels += velocity * 16;
            velocity *= Math.pow(0.89, 16 / 16.67);
            frames += 1;
        }

        const moved = moves.reduce((sum, move) => sum + move, 0);
        assert.ok(Math.abs(moves.length - frames) <= 1, `${moves.length} frames, about ${frames} expected`);
        assert.ok(Math.abs(moved - pixels) <= Math.abs(released.velocity) * 16, `${moved} pixels, about ${pixels} expected`);
        assert.ok(moves.every((move, index) => index < 2 || Math.abs(move) < Math.abs(moves[index - 1])), 'every frame moves less than the one before');

        // The knob at speed 20 steps every 40 pixels of what it moved, its remainder included, and turns 6 degrees a step.
        assert.equal((await knobAngle()) - angleBeforeFling, 6 * Math.trunc((released.accumulator + moved) / 40));
    });
});

test('a fader drag that the program refuses asks for the connection mode at most twice a second and keeps the refusal shown', async () => {
    const prepare = (server) => {
        server.onSocketMessage = (text) => (JSON.parse(text).action === 'cc' ? JSON.stringify({ ok: false, error: 'MIDI output is not available.' }) : undefined);
    };

    await withPage({ clock: 'paused', prepare }, async ({ page, server }) => {
        await connected(server);
        await showUpperPage(page, 'mixer');
        const modeRequests = () => server.requestsTo('GET', '/api/connection-state').length;
        const status = () => page.evaluate(() => document.getElementById('connection-status').textContent);
        await waitUntil(async () => (await status()) === 'Wi-Fi MIDI', 'the connection mode');
        const before = modeRequests();

        const fader = await controlCentre(page, 'cc-control-1');
        await page.mouse.move(fader.x, fader.y);
        await page.mouse.down();

        for (let frame = 1; frame <= 60; ++frame) {
            await page.mouse.move(fader.x, fader.y - frame * 2);
            await page.clock.runFor(1000 / 60);
            await waitUntil(async () => (await sentMessages(page)).length >= frame, 'the change to be sent');
        }

        await page.mouse.up();
        await waitUntil(() => server.socketMessages.length >= 60, 'every change to reach the program');
        assert.ok(modeRequests() - before <= 2, `${modeRequests() - before} connection-mode requests`);
        assert.equal(await status(), 'MIDI output is not available.');

        // The availability check three seconds later finds the same mode and leaves the text alone.
        const checksBefore = modeRequests();
        await page.clock.runFor(3000);
        await waitUntil(() => modeRequests() > checksBefore, 'the availability check');
        await waitForPageRequests(page);
        assert.equal(await status(), 'MIDI output is not available.');
    });
});

test('inside a hosting app a touch at the top or bottom edge reaches no control, nor does its click; in a browser page it does', async () => {
    const hostingApp = `window.__appNotes = [];
        window.CorvantaNativeMidi = { sendNote: (channel, note, pressed) => { window.__appNotes.push([note, pressed]); return true; },
                                      sendControlChange: () => true, sendRelativeControlChange: () => true };`;
    const cases = [
        { hosted: true, edge: 'top', reaches: false },
        { hosted: true, edge: 'top', inset: 12, reaches: true },
        { hosted: true, edge: 'bottom', reaches: false },
        { hosted: false, edge: 'top', reaches: true },
        { hosted: false, edge: 'bottom', reaches: true },
    ];

    for (const { hosted, edge, inset = 4, reaches } of cases) {
        const name = `${hosted ? 'hosted' : 'browser'} page, ${inset} px from the ${edge}`;
        await withPage({ hasTouch: true, clock: 'paused', initScript: hosted ? hostingApp : undefined }, async ({ page, server, context }) => {
            await connected(server);
            const screen = await touchScreen(context, page);
            const height = await page.evaluate(() => window.innerHeight);
            const played = async () => (await sentNotes(page)).length + await page.evaluate(() => (window.__appNotes || []).length);

            if (edge === 'top') {
                const user = await controlCentre(page, 'control-1');
                await screen.start({ x: user.x, y: inset, id: 1 });
                await page.clock.runFor(50);
                await screen.end();
                await page.clock.runFor(50);
                assert.equal(await played() > 0, reaches, name);
            } else {
                const settingsX = await page.evaluate(() => {
                    const rect = document.getElementById('settings-button').getBoundingClientRect();
                    return Math.round(rect.left + rect.width / 2);
                });
                await screen.start({ x: settingsX, y: height - inset, id: 1 });
                await screen.end();
                await page.clock.runFor(50);
                assert.equal(await page.evaluate(() => !document.getElementById('settings-overlay').hidden), reaches, name);
            }
        });
    }
});

test('controls and lists take every touch themselves, the workspaces pan only vertically, the buttons take plain taps', async () => {
    await withPage({}, async ({ page }) => {
        const cases = [
            { selector: '[data-control-id="control-1"]', property: 'touch-action', value: 'none' },
            { selector: '[data-control-id="control-33"]', property: 'touch-action', value: 'none' },
            { selector: '[data-control-id="cc-control-1"]', property: 'touch-action', value: 'none' },
            { selector: '[data-control-id="cc-control-2"]', property: 'touch-action', value: 'none' },
            { selector: '#tempo-bar', property: 'touch-action', value: 'none' },
            { selector: '.tomber-browser-list', property: 'touch-action', value: 'none' },
            { selector: '#middle-browser-chooser', property: 'touch-action', value: 'none' },
            { selector: '#top-workspace-swipe-region', property: 'touch-action', value: 'pan-y' },
            { selector: '.middle-browser-panel', property: 'touch-action', value: 'pan-y' },
            { selector: '#settings-button', property: 'touch-action', value: 'manipulation' },
            { selector: '#mixer-mode-button', property: 'touch-action', value: 'manipulation' },
            { selector: '#browsers-mode-button', property: 'touch-action', value: 'manipulation' },
            { selector: '#momentum-mode-button', property: 'touch-action', value: 'manipulation' },
            { selector: '.control-surface', property: 'user-select', value: 'none' },
        ];

        for (const { selector, property, value } of cases) {
            const actual = await page.evaluate(([target, name]) => getComputedStyle(document.querySelector(target)).getPropertyValue(name), [selector, property]);
            assert.equal(actual, value, `${selector} ${property}`);
        }
    });
});
