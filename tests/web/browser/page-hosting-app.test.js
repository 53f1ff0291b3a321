// A page inside a scripted hosting app, against the real program: commands go to the app as
// datagrams, which a relay carries to the program's UDP port, and fall back to the WebSocket;
// the app's USB link lets the user switch the program's connection mode. Runs inside an
// isolated network namespace; each test starts the program afresh.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { withOpenPage, waitUntil, pressAndRelease } = require('../support/browser-harness');
const { programPort, udpMidiPort, withArrangerPorts, noteLogLines, useProgramFixture } = require('../support/program-under-test');
const { hostingAppScript, UdpRelay } = require('../support/hosting-app');
const { sentMessages } = require('../support/touch-input');

const withProgram = useProgramFixture(test);

/**
 * The program and a hosted page whose datagrams go through a relay. The page runs on the fake
 * clock, stopped, so that a fallback happens only when the test moves the clock on.
 */
async function withHostedPage(appOptions, body) {
    const relay = await new UdpRelay({ port: udpMidiPort }).start();
    const pageOptions = { clock: 'paused', initScript: hostingAppScript(appOptions), beforeLoad: (page) => relay.attach(page) };

    try {
        await withProgram(withArrangerPorts, pageOptions, async (session) => {
            const { page } = session;
            await waitUntil(() => page.evaluate(() => window.__appCalls.some(([name, active]) => name === 'setWifiMidiActive' && active === true)),
                            'the page to learn the Wi-Fi mode');

            const mapping = await page.evaluate(() => document.querySelector('[data-control-id="control-33"]').controlConfiguration);
            await body(Object.assign({ relay }, noteLogLines(mapping), session));
        });
    } finally {
        await relay.stop();
    }
}

const socketNotes = async (page) => (await sentMessages(page)).filter((message) => message.action === 'note');

test('an acknowledged press reaches the output once and nothing goes over the WebSocket', async () => {
    await withHostedPage({}, async ({ page, program, relay, on, off }) => {
        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => relay.deliveredAcknowledgements.length === 2, 'both acknowledgements at the page');
        await page.clock.runFor(100);

        await waitUntil(() => program.outputLog() === on + off, 'the note on and off at the output');
        assert.deepEqual(relay.datagrams.map((datagram) => [datagram.action, datagram.value, datagram.controlId]),
                         [['note', 127, 'control-33'], ['note', 0, 'control-33']]);
        assert.ok(relay.acknowledgements.every((acknowledgement) => acknowledgement.accepted === true));
        assert.deepEqual(await socketNotes(page), []);
    });
});

test('without acknowledgements the same event goes over the WebSocket after 15 ms and the output still gets one note', async () => {
    await withHostedPage({}, async ({ page, program, relay, on, off }) => {
        relay.acknowledgementPolicy = () => 'drop';
        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => relay.acknowledgements.length === 1, 'the program to take the press');

        // The release waits behind the press, which has not fallen back yet.
        await page.clock.runFor(14);
        assert.deepEqual(await socketNotes(page), []);
        assert.equal(relay.datagrams.length, 1);

        await page.clock.runFor(1);
        const pressId = relay.datagrams[0].eventId;
        const notes = await socketNotes(page);
        assert.deepEqual(notes.map((message) => [message.eventId === pressId, message.pressed]), [[true, true], [false, false]]);

        // The release went over the WebSocket behind the press's copy, so both were taken by now.
        await waitUntil(() => program.outputLog() === on + off, 'the note on and off at the output');
    });
});

test('with the press\'s datagram late and its acknowledgement after 15 ms, the output shows note-on before note-off, a hundred times', async () => {
    await withHostedPage({}, async ({ page, program, relay, on, off }) => {
        relay.datagramPolicy = (datagram) => (datagram.action === 'note' && datagram.value === 127 ? 'hold' : 'deliver');

        for (let press = 1; press <= 100; ++press) {
            await pressAndRelease(page, '[data-control-id="control-33"]');
            await page.clock.runFor(16);
            relay.releaseHeld();
            await waitUntil(() => program.outputLog().split('\n').length - 1 >= 2 * press, 'press ' + press + ' at the output');
        }

        assert.equal(program.outputLog(), (on + off).repeat(100));
        assert.ok(relay.datagrams.some((datagram) => datagram.value === 127), 'some presses went as datagrams');
    });
});

test('an app whose datagram send throws has its commands sent over the WebSocket at once, without page errors', async () => {
    await withHostedPage({ throwing: ['sendWifiMidi', 'hapticTick'] }, async ({ page, program, relay, on, off }) => {
        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => program.outputLog() === on + off, 'the note on and off at the output');
        assert.equal(relay.datagrams.length, 0);
        assert.deepEqual((await socketNotes(page)).map((message) => message.pressed), [true, false]);
    });
});

test('the mode switch: the hosted page reports its USB link, switches the program to USB and back, and a plain page follows', async () => {
    await withProgram(withArrangerPorts, { initScript: hostingAppScript({ usbConnected: true }) }, async ({ page: hostedPage, program, browser }) => {
        await withOpenPage(browser, { port: programPort }, {}, async ({ page: plainPage }) => {
            const label = () => hostedPage.evaluate(() => {
                const status = document.getElementById('connection-status');
                return status.hidden ? null : status.textContent;
            });
            const overlayShown = () => plainPage.evaluate(() => !document.getElementById('web-midi-overlay').hidden);
            const switchWithConfirmation = async (question) => {
                await hostedPage.click('#connection-status');
                await waitUntil(() => hostedPage.evaluate(() => document.getElementById('confirmation-dialog').open), 'the question');
                assert.equal(await hostedPage.evaluate(() => document.getElementById('confirmation-dialog-text').textContent), question);
                await hostedPage.click('#confirmation-dialog-continue');
            };

            await waitUntil(async () => (await label()) === 'Wi-Fi MIDI', 'the Wi-Fi status');
            assert.equal(await overlayShown(), false);

            await switchWithConfirmation('Switch Corvanta to USB MIDI?');
            await waitUntil(async () => (await label()) === 'USB MIDI', 'the USB status');
            assert.deepEqual(await program.getJson('/api/connection-state'), { ok: true, activeConnection: 'usb' });
            await waitUntil(overlayShown, 'the plain page\'s USB overlay');

            // On USB the hosted page plays through the app.
            await pressAndRelease(hostedPage, '[data-control-id="control-33"]');
            await waitUntil(() => hostedPage.evaluate(() => window.__appCalls.filter(([name]) => name === 'sendNote').length === 2), 'the notes through the app');

            await switchWithConfirmation('Switch Corvanta to Wi-Fi MIDI?');
            await waitUntil(async () => (await label()) === 'Wi-Fi MIDI', 'the Wi-Fi status again');
            assert.deepEqual(await program.getJson('/api/connection-state'), { ok: true, activeConnection: 'wifi' });
            await waitUntil(async () => !(await overlayShown()), 'the overlay to go');

            const appCalls = await hostedPage.evaluate(() => window.__appCalls.filter(([name]) => name === 'setWifiMidiActive').map(([, active]) => active));
            assert.deepEqual([appCalls.includes(false), appCalls.at(-1)], [true, true]);
        });
    });
});
