'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, centreOf, waitForTransitions } = require('../support/browser-harness');
const { sentMessages } = require('../support/touch-input');

const withPage = usePageFixture(test);

const control = (id) => `[data-control-id="${id}"]`;
const messages = (server) => server.socketMessages.map((text) => JSON.parse(text));
const notes = (server) => messages(server).filter((message) => message.action === 'note').map((message) => [message.controlId, message.noteNumber, message.pressed]);

/** Opens a connected page with the clock stopped, so timers run only when the test says. */
async function startPaused(page, server) {
    await waitUntil(() => server.sessions.size === 1, 'the page to connect');
}

async function touch(cdp, type, points) {
    await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
}

async function showMixer(page) {
    await page.click('#mixer-mode-button');
    await waitForTransitions(page);
}

/** Drags knob cc-control-5 (speed 20: a step every 40 pixels) 160 pixels across in eight moves 5 ms apart; the button stays down. */
async function dragKnobQuickly(page) {
    const knob = await centreOf(page, control('cc-control-5'));
    await page.mouse.move(knob.x, knob.y);
    await page.mouse.down();

    for (let step = 1; step <= 8; ++step) {
        await page.mouse.move(knob.x + step * 20, knob.y);
        await page.clock.runFor(5);
    }
}

async function relativeStepsSentByPage(page) {
    return (await sentMessages(page)).filter((message) => message.action === 'relative-cc').reduce((sum, message) => sum + message.delta, 0);
}

test('a quick tap in the upper workspace still sends note on and off; a touch cancelled before 20 ms sends nothing', async () => {
    await withPage({ hasTouch: true, clock: 'paused' }, async ({ page, server, context }) => {
        await startPaused(page, server);
        const cdp = await context.newCDPSession(page);

        const first = await centreOf(page, control('control-1'));
        await page.touchscreen.tap(first.x, first.y);
        await waitUntil(() => notes(server).length === 2, 'the tapped note');
        assert.deepEqual(notes(server), [['control-1', 40, true], ['control-1', 40, false]]);

        const second = await centreOf(page, control('control-2'));
        await touch(cdp, 'touchStart', [{ x: second.x, y: second.y, id: 1 }]);
        await touch(cdp, 'touchCancel', []);
        await page.clock.runFor(100);
        assert.equal((await sentMessages(page)).length, 2);
    });
});

test('a touch held in the upper workspace sounds after 20 ms; one in the lower section at once, even beside another finger', async () => {
    await withPage({ hasTouch: true, clock: 'paused' }, async ({ page, server, context }) => {
        await startPaused(page, server);
        const cdp = await context.newCDPSession(page);

        const user = await centreOf(page, control('control-3'));
        await touch(cdp, 'touchStart', [{ x: user.x, y: user.y, id: 1 }]);
        await page.clock.runFor(15);
        assert.deepEqual(await sentMessages(page), []);
        await page.clock.runFor(10);
        await waitUntil(() => notes(server).length === 1, 'the delayed note');

        const intro = await centreOf(page, control('control-43'));
        await touch(cdp, 'touchStart', [{ x: user.x, y: user.y, id: 1 }, { x: intro.x, y: intro.y, id: 2 }]);
        await waitUntil(() => notes(server).length === 2, 'the lower-section note without delay');
        await touch(cdp, 'touchEnd', []);
        await waitUntil(() => notes(server).length === 4, 'both notes to end');

        assert.deepEqual(notes(server).slice(0, 2), [['control-3', 42, true], ['control-43', 10, true]]);
        assert.deepEqual(notes(server).slice(2).sort(), [['control-3', 42, false], ['control-43', 10, false]]);
    });
});

test('a knob tap sends its press note briefly; a knob drag sends whole steps as one relative change', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await startPaused(page, server);
        await showMixer(page);

        // cc-control-2: press note 83.
        const tapped = await centreOf(page, control('cc-control-2'));
        await page.mouse.move(tapped.x, tapped.y);
        await page.mouse.down();
        await page.mouse.up();
        await waitUntil(() => notes(server).length === 1, 'the press note');
        await page.clock.runFor(44);
        assert.equal((await sentMessages(page)).length, 1);
        await page.clock.runFor(2);
        await waitUntil(() => notes(server).length === 2, 'the release 45 ms later');
        assert.deepEqual(notes(server), [['cc-control-2', 83, true], ['cc-control-2', 83, false]]);

        // cc-control-4: speed 20, so a step every 40 pixels.
        const dragged = await centreOf(page, control('cc-control-4'));
        await page.mouse.move(dragged.x, dragged.y);
        await page.mouse.down();
        await page.mouse.move(dragged.x + 50, dragged.y, { steps: 5 });
        await page.mouse.move(dragged.x + 100, dragged.y, { steps: 5 });
        await page.clock.runFor(20);
        await page.mouse.up();
        await waitUntil(() => messages(server).some((message) => message.action === 'relative-cc'), 'the relative change');

        const relative = messages(server).filter((message) => message.action === 'relative-cc');
        assert.deepEqual(relative.map((message) => [message.controlId, message.controllerNumber, message.channel, message.delta]), [['cc-control-4', 81, 1, 2]]);
    });
});

test('the tempo bar: zone taps step once unreversed, the lock sends the press note, a swipe past 50 pixels steps reversed', async () => {
    await withPage({ clock: 'paused', prepare: (server) => { server.feedbackState.momentumEnabled = false; } }, async ({ page, server }) => {
        await startPaused(page, server);
        const relative = () => messages(server).filter((message) => message.action === 'relative-cc').map((message) => [message.controlId, message.controllerNumber, message.delta]);
        const bar = await centreOf(page, '#tempo-bar');
        const zoneWidth = (bar.right - bar.left) / 4;

        const click = async (x) => {
            await page.mouse.move(x, bar.y);
            await page.mouse.down();
            await page.mouse.move(x + 20, bar.y);
            await page.mouse.up();
            await page.clock.runFor(20);
        };

        await click(bar.right - zoneWidth / 2);
        await waitUntil(() => relative().length === 1, 'the plus step');
        await click(bar.left + zoneWidth / 2);
        await waitUntil(() => relative().length === 2, 'the minus step');
        assert.deepEqual(relative(), [['cc-control-7', 50, 1], ['cc-control-7', 50, -1]]);

        const lock = await centreOf(page, '#tempo-lock-button');
        await page.mouse.click(lock.x, lock.y);
        await page.clock.runFor(50);
        await waitUntil(() => notes(server).length === 2, 'the lock press note');
        assert.deepEqual(notes(server), [['cc-control-7', 110, true], ['cc-control-7', 110, false]]);

        // Speed 50: a step every 24 pixels beyond the first 50; the factory mapping reverses the drag.
        const start = bar.left + zoneWidth * 1.5;
        await page.mouse.move(start, bar.y);
        await page.mouse.down();
        await page.mouse.move(start + 50, bar.y, { steps: 5 });
        await page.mouse.move(start + 98, bar.y, { steps: 4 });
        await page.mouse.up();
        await page.clock.runFor(20);
        await waitUntil(() => relative().length === 3, 'the swipe steps');
        assert.deepEqual(relative()[2], ['cc-control-7', 50, -2]);
    });
});

test('a fader in the upper workspace follows a touch once it has travelled far enough', async () => {
    await withPage({ hasTouch: true, clock: 'paused' }, async ({ page, server, context }) => {
        await startPaused(page, server);
        await showMixer(page);
        const cdp = await context.newCDPSession(page);
        const cap = await centreOf(page, control('cc-control-6') + ' .fader-cap');

        await touch(cdp, 'touchStart', [{ x: cap.x, y: cap.y, id: 1 }]);
        await page.clock.runFor(60);
        await touch(cdp, 'touchMove', [{ x: cap.x, y: cap.y - 6, id: 1 }]);
        await page.clock.runFor(20);
        assert.deepEqual(await sentMessages(page), [], 'six pixels do not claim the fader');

        await touch(cdp, 'touchMove', [{ x: cap.x, y: cap.y - 60, id: 1 }]);
        await page.clock.runFor(20);
        await waitUntil(() => messages(server).length === 1, 'the control change');
        await touch(cdp, 'touchEnd', []);

        const [change] = messages(server);
        assert.equal(change.action, 'cc');
        assert.equal(change.controlId, 'cc-control-6');
        assert.equal(change.controllerNumber, 66);
        assert.equal(change.value, Number(await page.textContent(control('cc-control-6') + ' .fader-value')));
        assert.ok(change.value > 64);
    });
});

test('a knob released mid-turn keeps turning with momentum on and stops at once with it off', async () => {
    for (const momentumEnabled of [true, false]) {
        await withPage({ clock: 'paused', prepare: (server) => { server.feedbackState.momentumEnabled = momentumEnabled; } }, async ({ page, server }) => {
            await startPaused(page, server);
            await showMixer(page);
            const stepsSent = () => messages(server).filter((message) => message.action === 'relative-cc').reduce((sum, message) => sum + message.delta, 0);

            await dragKnobQuickly(page);

            await page.clock.runFor(20);
            await waitUntil(() => stepsSent() === 4, 'the steps of the drag');
            await page.mouse.up();
            await page.clock.runFor(1000);
            const steps = await relativeStepsSentByPage(page);

            if (momentumEnabled)
                assert.ok(steps > 4, `the fling added steps (${steps})`);
            else
                assert.equal(steps, 4);
        });
    }
});

test('a page change through the Mixer or Browsers button stops a knob\'s fling where it is', async () => {
    for (const button of ['#mixer-mode-button', '#browsers-mode-button']) {
        await withPage({ clock: 'paused', prepare: (server) => { server.feedbackState.momentumEnabled = true; } }, async ({ page, server }) => {
            await startPaused(page, server);
            await showMixer(page);
            const flinging = () => page.evaluate(() => document.querySelector('[data-control-id="cc-control-5"]').knobState.momentum.isFlinging());

            await dragKnobQuickly(page);

            await page.mouse.up();
            await page.clock.runFor(50);
            assert.equal(await flinging(), true, button);

            await page.click(button);
            assert.equal(await flinging(), false, button);
            await page.clock.runFor(20);
            const steps = await relativeStepsSentByPage(page);
            await page.clock.runFor(1000);
            assert.equal(await relativeStepsSentByPage(page), steps, button);
        });
    }
});

test('a page that goes away ends its held note and the momentary press note it was about to release', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await startPaused(page, server);
        await showMixer(page);

        // A knob tap: its press note is released 45 ms later, and the page leaves before that.
        const knob = await centreOf(page, control('cc-control-2'));
        await page.mouse.move(knob.x, knob.y);
        await page.mouse.down();
        await page.mouse.up();

        const button = await centreOf(page, control('control-43'));
        await page.mouse.move(button.x, button.y);
        await page.mouse.down();
        await waitUntil(() => notes(server).length === 2, 'the two notes to start');

        await page.goto('about:blank');
        await waitUntil(() => notes(server).length === 4, 'the page to end its notes');
        assert.deepEqual(notes(server), [['cc-control-2', 83, true], ['control-43', 10, true], ['control-43', 10, false], ['cc-control-2', 83, false]]);
    });
});
