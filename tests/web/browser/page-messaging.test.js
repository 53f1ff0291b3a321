'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, insecureHost, centreOf, pressAndRelease, sentByPage, receivedByPage, waitForReceived, waitForPageRequests, waitForTransitions } = require('../support/browser-harness');
const { multiLineJson } = require('../support/page-test-server');

const withPage = usePageFixture(test);

const uuidPattern = '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}';
// The moment the page made the command, in milliseconds on its steady clock.
const madeAtPattern = '[0-9]+(\\.[0-9]+)?';

test('a press sends the exact note message at once; event identifiers use the browser UUID on a secure origin', async () => {
    await withPage({}, async ({ page, server }) => {
        assert.equal(await page.evaluate(() => window.isSecureContext), true);
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => server.socketMessages.length === 2, 'the note on and note off');

        const on = new RegExp('^\\{"action":"note","controlId":"control-33","noteNumber":30,"channel":1,"pressed":true,"eventId":"(' + uuidPattern + ')-midi-1","madeAt":' + madeAtPattern + '\\}$');
        const off = new RegExp('^\\{"action":"note","controlId":"control-33","noteNumber":30,"channel":1,"pressed":false,"eventId":"(' + uuidPattern + ')-midi-2","madeAt":' + madeAtPattern + '\\}$');
        const [first, second] = server.socketMessages;
        assert.match(first, on);
        assert.match(second, off);
        assert.equal(first.match(on)[1], second.match(off)[1]);
    });
});

test('on an insecure origin the event identifiers are made of the time and random digits', async () => {
    await withPage({ host: insecureHost }, async ({ page, server }) => {
        assert.equal(await page.evaluate(() => window.isSecureContext), false);
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        await pressAndRelease(page, '[data-control-id="control-51"]');
        await waitUntil(() => server.socketMessages.length === 2, 'the note on and note off');

        const messages = server.socketMessages.map((text) => JSON.parse(text));
        assert.deepEqual(messages.map((message) => [message.controlId, message.noteNumber, message.pressed]), [['control-51', 13, true], ['control-51', 13, false]]);
        assert.match(messages[0].eventId, /^[0-9a-z]+-[0-9a-z]+-midi-1$/);
        assert.equal(messages[1].eventId, messages[0].eventId.replace(/-midi-1$/, '-midi-2'));
    });
});

test('fader moves are merged per channel and number and sent once per display frame with the latest value', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        await page.click('#mixer-mode-button');
        await waitForTransitions(page);

        const cap = await centreOf(page, '[data-control-id="cc-control-14"] .fader-cap');
        await page.mouse.move(cap.x, cap.y);
        await page.mouse.down();

        for (let step = 1; step <= 10; ++step)
            await page.mouse.move(cap.x, cap.y - step * 8);

        assert.deepEqual(await sentByPage(page), [], 'nothing is sent before the frame ends');

        await page.clock.runFor(17);
        await waitUntil(() => server.socketMessages.length >= 1, 'the merged control change');

        const shownValue = Number(await page.textContent('[data-control-id="cc-control-14"] .fader-value'));
        assert.ok(shownValue > 64, `the fader moved up to ${shownValue}`);
        assert.equal((await sentByPage(page)).length, 1);
        assert.match(server.socketMessages[0], new RegExp('^\\{"action":"cc","controlId":"cc-control-14","controllerNumber":61,"channel":1,"value":' + shownValue + ',"eventId":"' + uuidPattern + '-midi-1","madeAt":' + madeAtPattern + '\\}$'));

        for (let step = 11; step <= 15; ++step)
            await page.mouse.move(cap.x, cap.y - step * 8);

        await page.clock.runFor(17);
        await waitUntil(() => server.socketMessages.length >= 2, 'the next merged control change');
        await page.mouse.up();
        await page.clock.runFor(100);

        const latest = Number(await page.textContent('[data-control-id="cc-control-14"] .fader-value'));
        assert.equal((await sentByPage(page)).length, 2);
        assert.equal(JSON.parse(server.socketMessages[1]).value, latest);
    });
});

test('an error reply shows the program\'s reason and the page asks for the connection mode again', async () => {
    await withPage({}, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        const modeRequestsBefore = server.requestsTo('GET', '/api/connection-state').length;

        server.onSocketMessage = () => {
            server.activeConnection = 'usb';
            return multiLineJson({ ok: false, error: 'USB MIDI is active in Corvanta Bridge.' });
        };

        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => page.evaluate(() => !document.getElementById('web-midi-overlay').hidden), 'the web MIDI overlay');

        const shown = await page.evaluate(() => ({
            toast: document.getElementById('settings-toast').textContent,
            toastHidden: document.getElementById('settings-toast').hidden,
            status: document.getElementById('connection-status').textContent,
            overlay: document.getElementById('web-midi-overlay').innerText.split('\n').filter(Boolean),
        }));

        assert.equal(shown.toast, 'USB MIDI is active in Corvanta Bridge.');
        assert.equal(shown.toastHidden, false);
        assert.match(shown.status, /^(USB MIDI is active in Corvanta Bridge\.|USB MIDI)$/);
        assert.deepEqual(shown.overlay, ['Web interface', 'MIDI not available', 'Use Wi-Fi MIDI mode']);
        assert.ok(server.requestsTo('GET', '/api/connection-state').length > modeRequestsBefore);
    });
});

test('successful commands get no reply and show nothing', async () => {
    await withPage({}, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        server.onSocketMessage = () => '{"ok":true}';
        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => server.socketMessages.length === 2, 'the note on and note off');
        await waitForReceived(page, 2);
        assert.equal(await page.evaluate(() => document.getElementById('settings-toast').hidden), true);
    });
});

test('malformed messages and unknown identifiers are ignored; the next valid push still applies', async () => {
    await withPage({}, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');

        for (const message of ['not json', '[1,2,3]', 'null', '42',
                               { type: 'midi-feedback-changed', id: 'control-999', velocity: 5 },
                               { type: 'midi-feedback-changed', id: 'control-1"], [data-control-id="control-2', velocity: 5 },
                               { type: 'midi-feedback-changed', id: 'control-1', velocity: 'loud' },
                               { type: 'midi-feedback-changed', id: 42, velocity: 5 },
                               { type: 'something-new', id: 'control-1' }])
            server.push(message);

        server.push({ type: 'midi-feedback-changed', id: 'control-3', velocity: 22 });
        await waitUntil(() => page.evaluate(() => document.querySelector('[data-control-id="control-3"]').classList.contains('has-feedback')), 'the valid push');

        const state = await page.evaluate(() => ({
            withFeedback: Array.from(document.querySelectorAll('.has-feedback'), (control) => control.getAttribute('data-control-id')),
            toastHidden: document.getElementById('settings-toast').hidden,
        }));
        assert.deepEqual(state, { withFeedback: ['control-3'], toastHidden: true });
    });
});

test('the tempo push shows a whole number in both outputs; out of range shows "--"; a push without tempo changes nothing', async () => {
    await withPage({}, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        const outputs = () => page.evaluate(() => [document.getElementById('tempo-value-left').textContent, document.getElementById('tempo-value-right').textContent]);
        const pushAndWait = async (message, expected) => {
            server.push(message);
            await waitUntil(async () => JSON.stringify(await outputs()) === JSON.stringify(expected), JSON.stringify(message));
        };

        // Changed browser data is fetched, and the browsers reply carries the tempo too.
        server.tomberBrowsers.tempoBpm = 96;
        const fetches = server.requestsTo('GET', '/api/tomber-browsers').length;
        await pushAndWait({ type: 'tomber-state-changed', browserDataChanged: true, tempoBpm: 96 }, ['96', '96']);
        await waitUntil(() => server.requestsTo('GET', '/api/tomber-browsers').length > fetches, 'the browsers to be fetched');
        // Joins the fetch in flight, so that no reply arrives later.
        await page.evaluate(() => window.corvantaPage.refreshTomberBrowsers());
        await pushAndWait({ type: 'tomber-state-changed', tempoBpm: 120.4 }, ['120', '120']);
        const received = await receivedByPage(page);
        server.push({ type: 'tomber-state-changed' });
        await waitForReceived(page, received + 1);
        assert.deepEqual(await outputs(), ['120', '120']);
        await pushAndWait({ type: 'tomber-state-changed', tempoBpm: 401 }, ['--', '--']);
        await pushAndWait({ type: 'tomber-state-changed', tempoBpm: 60 }, ['60', '60']);
        await pushAndWait({ type: 'tomber-state-changed', tempoBpm: 19.4 }, ['--', '--']);
    });
});

test('the availability check also brings the connection mode, so a browser page learns of a switch to USB', async () => {
    await withPage({ clock: 'paused' }, async ({ page, server }) => {
        await waitUntil(() => server.sessions.size === 1, 'the page to connect');
        await waitForPageRequests(page);

        const isOverlayShown = () => page.evaluate(() => !document.getElementById('web-midi-overlay').hidden);
        assert.equal(await isOverlayShown(), false);

        server.activeConnection = 'usb';
        const checksBefore = server.requestsTo('GET', '/api/connection-state').length;
        await page.clock.runFor(3000);
        await waitUntil(isOverlayShown, 'the web MIDI overlay after the availability check');
        assert.equal(server.requestsTo('GET', '/api/connection-state').length, checksBefore + 1);
        assert.equal(await page.evaluate(() => document.getElementById('connection-status').hidden), true);

        server.activeConnection = 'wifi';
        await page.clock.runFor(3000);
        await waitUntil(async () => !(await isOverlayShown()), 'the overlay to go with the switch back');
    });
});

test('a hosted page registers its socket, shows its status and sends through the app while on USB', async () => {
    await withPage({
        initScript: () => {
            window.__appCalls = [];
            window.CorvantaNativeMidi = {
                sendNote: (...args) => window.__appCalls.push(['sendNote', ...args]),
                sendControlChange: (...args) => window.__appCalls.push(['sendControlChange', ...args]),
                sendRelativeControlChange: (...args) => window.__appCalls.push(['sendRelativeControlChange', ...args]),
                setWifiMidiActive: (active) => window.__appCalls.push(['setWifiMidiActive', active]),
            };
        },
        prepare: (server) => {
            server.activeConnection = 'usb';
            server.onSocketMessage = (text) => (text === '{"action":"native-session"}' ? '{"ok":true,"nativeSession":true}' : undefined);
        },
    }, async ({ page, server }) => {
        await waitUntil(() => server.socketMessages.includes('{"action":"native-session"}'), 'the registration');
        const appCalls = () => page.evaluate(() => window.__appCalls.slice());
        await waitUntil(async () => (await appCalls()).some(([name]) => name === 'setWifiMidiActive'), 'the connection mode');

        const status = await page.evaluate(() => {
            const label = document.getElementById('connection-status');
            return { hidden: label.hidden, disabled: label.disabled, text: label.textContent };
        });
        assert.deepEqual(status, { hidden: false, disabled: false, text: 'USB MIDI' });
        assert.equal(await page.evaluate(() => document.getElementById('web-midi-overlay').hidden), true);

        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(async () => (await appCalls()).filter(([name]) => name === 'sendNote').length === 2, 'the notes through the app');
        assert.deepEqual((await appCalls()).filter(([name]) => name === 'sendNote'), [['sendNote', 1, 30, true], ['sendNote', 1, 30, false]]);
        assert.deepEqual(server.socketMessages, ['{"action":"native-session"}']);
        assert.equal(await page.evaluate(() => document.getElementById('settings-toast').hidden), true);
    });
});
