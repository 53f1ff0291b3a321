// A page inside a scripted hosting app, against the program stand-in: the app's USB link and
// status, the mode switch's questions and messages, native sends and feedback, and apps whose
// methods are missing or throw.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, pressAndRelease } = require('../support/browser-harness');
const { multiLineJson, errorReply } = require('../support/page-test-server');
const { hostingAppScript } = require('../support/hosting-app');

const withPage = usePageFixture(test);

/** The stand-in answers the app's registration as the program does, in the given mode. */
function hostedProgram(activeConnection) {
    return (server) => {
        server.activeConnection = activeConnection;
        server.onSocketMessage = (text) => (text === '{"action":"native-session"}' ? '{"ok":true,"nativeSession":true}' : undefined);
    };
}

const reports = (server) => server.requestsTo('POST', '/api/native-usb-midi-state').map((request) => JSON.parse(request.body));
const appCalls = (page, name) => page.evaluate((wanted) => window.__appCalls.filter(([called]) => called === wanted).map((call) => call.slice(1)), name);
const statusText = (page) => page.evaluate(() => document.getElementById('connection-status').textContent);

async function untilTransportKnown(page) {
    await waitUntil(async () => (await appCalls(page, 'setWifiMidiActive')).length > 0, 'the page to learn the connection mode');
}

test('the registration reply has the app\'s USB link reported; a missing method reports it as not connected', async () => {
    const cases = [
        { app: { usbConnected: true }, connected: true },
        { app: { usbConnected: true, missing: ['isUsbMidiConnected'] }, connected: false },
        { app: { usbConnected: true, throwing: ['isUsbMidiConnected'] }, connected: false },
    ];

    for (const { app, connected } of cases) {
        await withPage({ initScript: hostingAppScript(app), prepare: hostedProgram('wifi') }, async ({ server }) => {
            await waitUntil(() => reports(server).length === 1, 'the report');
            assert.deepEqual(reports(server), [{ connected }], JSON.stringify(app));
        });
    }
});

test('status calls while a report is in flight lead to one more report, with the last state', async () => {
    let releaseFirst = null;
    const prepare = (server) => {
        hostedProgram('wifi')(server);
        server.setRoute('POST /api/native-usb-midi-state', () => {
            const reply = { body: JSON.stringify({ ok: true, activeConnection: 'wifi' }) };
            return releaseFirst === null ? new Promise((resolve) => {
                releaseFirst = () => resolve(reply);
            }) : reply;
        });
    };

    await withPage({ initScript: hostingAppScript({ usbConnected: false }), prepare }, async ({ page, server }) => {
        await waitUntil(() => releaseFirst !== null, 'the first report');
        await page.evaluate(() => {
            window.corvantaSetNativeMidiStatus('USB MIDI \u00b7 Connecting', true);
            window.corvantaSetNativeMidiStatus('USB MIDI \u00b7 Lost', false);
            window.corvantaSetNativeMidiStatus('<b>USB</b> MIDI \u00b7 Ready', true);
        });
        releaseFirst();

        await waitUntil(() => reports(server).length === 2, 'the second report');
        assert.deepEqual(reports(server), [{ connected: false }, { connected: true }]);
        assert.equal(await page.evaluate(() => window.corvantaPage.state.get('nativeUsbStatus')), '<b>USB</b> MIDI \u00b7 Ready');
    });
});

test('an error text in the status gives way to the mode\'s text when the page connects again', async () => {
    const cases = [
        { error: 'Could not change interface setting', provoke: async (page) => {
            await page.click('#settings-button');
            await page.click('#momentum-mode-button');
        } },
        // The program's reason for the refusal. Of a note: a fader's position would rightly go
        // again once the page plays on its new socket, and be refused again.
        { error: 'MIDI output is not available.', provoke: (page) => page.evaluate(() => window.corvantaPage.sendControlNote({ id: 'control-33', messageNumber: 60, midiChannel: 1 }, true, null)) },
    ];

    for (const { error, provoke } of cases) {
        const prepare = (server) => {
            hostedProgram('wifi')(server);
            const answerRegistration = server.onSocketMessage;
            server.onSocketMessage = (text) => (JSON.parse(text).action === 'note' ? multiLineJson({ ok: false, error: 'MIDI output is not available.' }) : answerRegistration(text));
            server.setRoute('POST /api/interface-settings', () => errorReply('Settings cannot be stored.', 500));
        };

        // Without datagrams the page's commands go over the socket, where the program refuses them.
        await withPage({ initScript: hostingAppScript({ missing: ['sendWifiMidi'] }), prepare, allowedErrors: [/status of 500/] }, async ({ page, server }) => {
            await waitUntil(async () => (await statusText(page)) === 'Wi-Fi MIDI', 'the mode\'s text');
            await provoke(page);
            await waitUntil(async () => (await statusText(page)) === error, error);

            // The program restarts: the page's socket closes and opens again.
            const refreshes = server.requestsTo('GET', '/api/connection-state').length;
            server.closeSessions();
            await waitUntil(() => server.sessions.size === 1 && server.requestsTo('GET', '/api/connection-state').length > refreshes, 'the page to connect again');
            await waitUntil(async () => (await statusText(page)) === 'Wi-Fi MIDI', 'the mode\'s text again after ' + error);
        });
    }
});

test('switching to USB while the app has no USB link says so without asking', async () => {
    await withPage({ initScript: hostingAppScript({ usbConnected: false }), prepare: hostedProgram('wifi') }, async ({ page, server }) => {
        await untilTransportKnown(page);
        await page.click('#connection-status');
        await waitUntil(() => page.evaluate(() => document.getElementById('message-dialog').open), 'the message');
        assert.equal(await page.evaluate(() => document.getElementById('message-dialog-text').textContent), 'Connect USB MIDI first.');
        assert.equal(await page.evaluate(() => document.getElementById('confirmation-dialog').open), false);
        assert.equal(server.requestsTo('POST', '/api/connection-mode').length, 0);
    });
});

test('the mode switch asks first; Cancel and Escape change nothing; a refusal shows the program\'s error or a text of its own', async () => {
    const cases = [
        { what: 'Cancel', answer: '#confirmation-dialog-cancel', reply: null, message: null },
        { what: 'Escape', answer: 'Escape', reply: null, message: null },
        { what: 'refused with a reason', answer: '#confirmation-dialog-continue',
          reply: () => ({ status: 409, body: multiLineJson({ ok: false, error: 'Connect a USB MIDI device before selecting USB MIDI.' }) }),
          message: 'Connect a USB MIDI device before selecting USB MIDI.', allowedErrors: [/status of 409/] },
        { what: 'refused without a reason', answer: '#confirmation-dialog-continue', reply: () => ({ status: 500, body: 'oops' }),
          message: 'Could not change MIDI mode.', allowedErrors: [/status of 500/] },
        { what: 'no answer', answer: '#confirmation-dialog-continue', reply: () => Promise.reject(new Error('gone')),
          message: 'Could not change MIDI mode.', allowedErrors: [/ERR_EMPTY_RESPONSE/] },
    ];

    for (const { what, answer, reply, message, allowedErrors } of cases) {
        const prepare = (server) => {
            hostedProgram('wifi')(server);
            server.setRoute('POST /api/connection-mode', reply || (() => ({ body: '{"ok":true,"activeConnection":"usb"}' })));
        };

        await withPage({ initScript: hostingAppScript({ usbConnected: true }), prepare, allowedErrors }, async ({ page, server }) => {
            await untilTransportKnown(page);
            await page.click('#connection-status');
            await waitUntil(() => page.evaluate(() => document.getElementById('confirmation-dialog').open), 'the question: ' + what);
            assert.equal(await page.evaluate(() => document.getElementById('confirmation-dialog-text').textContent), 'Switch Corvanta to USB MIDI?');

            if (answer === 'Escape')
                await page.keyboard.press('Escape');
            else
                await page.click(answer);

            if (message === null) {
                await waitUntil(() => page.evaluate(() => !document.getElementById('confirmation-dialog').open), 'the question to close');
                assert.equal(server.requestsTo('POST', '/api/connection-mode').length, 0, what);
                return;
            }

            await waitUntil(() => page.evaluate(() => document.getElementById('message-dialog').open), 'the message: ' + what);
            assert.equal(await page.evaluate(() => document.getElementById('message-dialog-text').textContent), message, what);
            assert.deepEqual(server.requestsTo('POST', '/api/connection-mode').map((request) => JSON.parse(request.body)), [{ mode: 'usb' }], what);
            // The USB state went first.
            assert.ok(server.requestsTo('POST', '/api/native-usb-midi-state').at(-1).time <= server.requestsTo('POST', '/api/connection-mode')[0].time);
            assert.equal(await statusText(page), 'Wi-Fi MIDI', what);
        });
    }
});

test('on USB a press goes to the app with a haptic tick; a refused note shows the app\'s text and gives no tick', async () => {
    const cases = [
        { app: {}, status: 'USB MIDI', ticks: 1 },
        { app: { nativeSendResult: false, usbStatus: 'USB MIDI \u00b7 Cable unplugged' }, status: 'USB MIDI \u00b7 Cable unplugged', ticks: 0 },
        { app: { throwing: ['sendNote', 'getUsbMidiStatus'] }, status: 'USB MIDI \u00b7 Send failed', ticks: 0 },
    ];

    for (const { app, status, ticks } of cases) {
        await withPage({ initScript: hostingAppScript(Object.assign({ usbConnected: true }, app)), prepare: hostedProgram('usb') }, async ({ page, server }) => {
            await untilTransportKnown(page);
            await pressAndRelease(page, '[data-control-id="control-33"]');
            await waitUntil(async () => (await appCalls(page, 'sendNote')).length === 2, 'the notes to the app');

            assert.deepEqual(await appCalls(page, 'sendNote'), [[1, 30, true], [1, 30, false]]);
            assert.equal(await statusText(page), status, JSON.stringify(app));
            assert.deepEqual(await appCalls(page, 'hapticTick'), ticks === 1 ? [[100]] : [], JSON.stringify(app));
            assert.deepEqual(server.socketMessages.filter((text) => text.includes('"note"')), []);
        });
    }
});

test('feedback from the app\'s USB link colours the control of its channel and note; numbers are checked', async () => {
    await withPage({ initScript: hostingAppScript({ usbConnected: true }), prepare: hostedProgram('usb') }, async ({ page }) => {
        await untilTransportKnown(page);
        const look = () => page.evaluate(() => {
            const control = document.querySelector('[data-control-id="control-33"]');
            return { hasFeedback: control.classList.contains('has-feedback'), colour: control.style.getPropertyValue('--feedback-colour') };
        });

        // Feedback is drawn at the display frame after it came: the page's next frame callback runs after that drawing.
        const receiveAndDraw = (...values) => page.evaluate((midi) => {
            window.corvantaReceiveNativeMidi(...midi);
            return new Promise((resolve) => requestAnimationFrame(() => resolve()));
        }, values);

        await receiveAndDraw('one', 30, 22);
        await receiveAndDraw(1, null, 22);
        assert.equal((await look()).hasFeedback, false);

        // Channel and note as text, the velocity as a fraction: whole numbers in range, the colour of velocity 22.
        await receiveAndDraw('1', 30, 22.9);
        const shown = await look();
        await page.evaluate(() => window.corvantaPage.editor.applyFeedback('control-33', 22));
        assert.deepEqual(shown, Object.assign(await look(), { hasFeedback: true }));
        await receiveAndDraw(1, 30, -10);
        assert.equal((await look()).hasFeedback, false);
    });
});
