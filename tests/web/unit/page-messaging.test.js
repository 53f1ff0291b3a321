import test from 'node:test';
import assert from 'node:assert/strict';

import '../../../src/web/client/app.js';
import { tempoDisplayText } from '../../../src/web/client/arranger/tomber-browsers.js';
import { nextReconnectDelay } from '../../../src/web/client/connection/midi-connection.js';
import { controlChangeMessage, createMidiEventIdSource, makeMidiEventSessionId, mergeControlChange, mergeRelativeChange, momentaryPressNoteNumber, noteMessage, relativeChangeMessage } from '../../../src/web/client/connection/midi-messages.js';
import { parseSocketMessage, ProgramMessages } from '../../../src/web/client/connection/program-messages.js';
import { isHostingApp } from '../../../src/web/client/hosting-app/hosting-app-bridge.js';
import { layoutTransform, topGridSize } from '../../../src/web/client/layout/layout-geometry.js';
import { settingsFromFeedbackState } from '../../../src/web/client/settings/program-settings.js';
import { createPoll } from '../../../src/web/client/shared/poll.js';
import { createPageState } from '../../../src/web/client/state/create-page-state.js';
import { PageLifecycle } from '../../../src/web/client/ui/page-lifecycle.js';
import { installFakeClock } from './fake-clock.js';

test('loading the page script under Node starts nothing', () => {
    assert.equal(typeof globalThis.CorvantaPage.start, 'function');
    assert.equal(globalThis.corvantaPage, undefined);
});

test('reconnect delays grow by half up to three seconds', () => {
    const delays = [500];

    while (delays.length < 8)
        delays.push(nextReconnectDelay(delays[delays.length - 1]));

    assert.deepEqual(delays, [500, 750, 1125, 1688, 2532, 3000, 3000, 3000]);
});

test('event identifiers: the browser UUID where there is one, else time and random digits in base 36', () => {
    const uuid = '0b7a4f7e-6f71-4a55-9d0e-2f6f1e0c9a11';
    assert.equal(makeMidiEventSessionId({ randomUUID: () => uuid }, 0, 0.5), uuid);

    const now = 1733990400000;
    const cases = [
        { crypto: undefined, random: 0.5, expected: now.toString(36) + '-i' },
        { crypto: {}, random: 0.123, expected: now.toString(36) + '-' + (0.123).toString(36).slice(2) },
        { crypto: null, random: 0, expected: now.toString(36) + '-0' },
    ];

    for (const { crypto, random, expected } of cases)
        assert.equal(makeMidiEventSessionId(crypto, now, random), expected);

    const nextId = createMidiEventIdSource('session');
    assert.deepEqual([nextId(), nextId(), nextId()], ['session-midi-1', 'session-midi-2', 'session-midi-3']);
});

test('control changes of one channel and number share a slot: the newest value wins and keeps its place', () => {
    const queue = new Map();
    const faderA = { id: 'cc-control-1', midiChannel: 1, messageNumber: 7 };
    const faderB = { id: 'cc-control-2', midiChannel: 1, messageNumber: 8 };
    const sameSlotAsA = { id: 'cc-control-9', midiChannel: 1, messageNumber: 7 };

    mergeControlChange(queue, faderA, 10, 'a');
    mergeControlChange(queue, faderB, 20, 'b');
    mergeControlChange(queue, faderA, 11, 'a');
    mergeControlChange(queue, sameSlotAsA, 12, 'c');

    assert.deepEqual(Array.from(queue.keys()), ['1:7', '1:8']);
    assert.deepEqual(Array.from(queue.values()).map((entry) => [entry.value, entry.control]), [[12, 'c'], [20, 'b']]);
    assert.deepEqual(controlChangeMessage(queue.get('1:7')),
                     { action: 'cc', controlId: 'cc-control-9', controllerNumber: 7, channel: 1, value: 12 });
});

test('relative changes add up, clamped to what one message carries at every addition', () => {
    const knob = { id: 'cc-control-2', midiChannel: 1, messageNumber: 60 };
    const sum = (deltas) => {
        const queue = new Map();
        deltas.forEach((delta) => mergeRelativeChange(queue, knob, delta, null));
        return queue.get('1:60').delta;
    };

    assert.equal(sum(Array(20).fill(1)), 20);
    assert.equal(sum(Array(64).fill(1)), 63);
    assert.equal(sum(Array(70).fill(-1)), -63);
    assert.equal(sum([5, -5]), 0);
    assert.equal(sum([63, 5, -10]), 53);
});

test('a note message carries the control, its note, channel and whether it is pressed', () => {
    const configuration = { id: 'control-33', messageNumber: 30, midiChannel: 1 };
    assert.deepEqual(noteMessage(configuration, true),
                     { action: 'note', controlId: 'control-33', noteNumber: 30, channel: 1, pressed: true });
    assert.equal(noteMessage(configuration, undefined).pressed, false);
    assert.deepEqual(relativeChangeMessage({ configuration: { id: 'cc-control-7', messageNumber: 50, midiChannel: 2 }, delta: -3 }),
                     { action: 'relative-cc', controlId: 'cc-control-7', controllerNumber: 50, channel: 2, delta: -3 });
});

test('a refused command shows the program\'s reason, and "MIDI output unavailable" when it gives none', () => {
    const cases = [
        { reply: { ok: false, error: 'USB MIDI is active in Corvanta Bridge.' }, shown: 'USB MIDI is active in Corvanta Bridge.' },
        { reply: { ok: false, error: '' }, shown: 'MIDI output unavailable' },
        { reply: { ok: false, error: 7 }, shown: 'MIDI output unavailable' },
        { reply: { ok: false }, shown: 'MIDI output unavailable' },
    ];

    for (const { reply, shown } of cases) {
        const reported = [];
        const messages = new ProgramMessages({ status: { reportUserError: (text) => reported.push(text) }, connectionMode: { refreshAfterRefusal: () => {} } });
        messages.handleSocketMessage(JSON.stringify(reply));
        assert.deepEqual(reported, [shown], JSON.stringify(reply));
    }
});

test('the tempo shows a rounded whole number between 20 and 400, otherwise "--"', () => {
    const cases = [
        { tempo: 120, available: true, expected: '120' },
        { tempo: 120.5, available: true, expected: '121' },
        { tempo: 20, available: true, expected: '20' },
        { tempo: 19.4, available: true, expected: '--' },
        { tempo: 400, available: true, expected: '400' },
        { tempo: 401, available: true, expected: '--' },
        { tempo: 120, available: false, expected: '--' },
        { tempo: NaN, available: true, expected: '--' },
        { tempo: '120', available: true, expected: '--' },
        { tempo: null, available: true, expected: '--' },
    ];

    for (const { tempo, available, expected } of cases)
        assert.equal(tempoDisplayText(tempo, available), expected, `${tempo} ${available}`);
});

test('the momentary press note falls back to 115 and stays within MIDI', () => {
    const cases = [
        { pressNoteNumber: 110, expected: 110 },
        { pressNoteNumber: undefined, expected: 115 },
        { pressNoteNumber: null, expected: 115 },
        { pressNoteNumber: 200, expected: 127 },
        { pressNoteNumber: -3, expected: 0 },
    ];

    for (const { pressNoteNumber, expected } of cases)
        assert.equal(momentaryPressNoteNumber({ pressNoteNumber }), expected, String(pressNoteNumber));
});

test('socket messages that are not JSON objects are ignored', () => {
    for (const data of ['not json', '[1,2]', 'null', '42', '"text"', new ArrayBuffer(2)])
        assert.equal(parseSocketMessage(data), null, String(data));

    assert.deepEqual(parseSocketMessage('{"type":"midi-feedback-changed","id":"control-1","velocity":5}'),
                     { type: 'midi-feedback-changed', id: 'control-1', velocity: 5 });
});

test('fit scales uniformly and centres; fill stretches and keeps knobs circular', () => {
    assert.deepEqual(layoutTransform('fit', 1600, 1000), { scaleX: 1, scaleY: 1, left: 0, top: 0, knobScaleY: 1 });
    assert.deepEqual(layoutTransform('fit', 2000, 1000), { scaleX: 1, scaleY: 1, left: 200, top: 0, knobScaleY: 1 });
    assert.deepEqual(layoutTransform('fit', 800, 800), { scaleX: 0.5, scaleY: 0.5, left: 0, top: 150, knobScaleY: 1 });
    assert.deepEqual(layoutTransform('fill', 2000, 1000), { scaleX: 1.25, scaleY: 1, left: 0, top: 0, knobScaleY: 1.25 });
});

// The arranger panel's offsets are checked where they show: square Main buttons and a centred
// Intro 1 in the browser's layout test.
test('the grid size follows the space above the arranger panel, clamped to 420 to 520', () => {
    assert.deepEqual([300, 420, 470, 520, 700].map((target) => topGridSize(target + 2, 2)), [420, 420, 470, 520, 520]);
});

test('the page settings copied from a feedback state: switches only when exactly true, unknown modes fall back', () => {
    const full = {
        globalColorIntensity: 80, hapticIntensity: 0, hapticFeedbackEnabled: true, visualFeedbackIntensity: 30,
        visualFeedbackLengthMs: 20, visualFeedbackEnabled: true, visualFeedbackButtons: true, visualFeedbackKnobs: true,
        visualFeedbackFaders: true, visualFeedbackBar: true, backgroundMode: 'black', slowFaders: true, momentumEnabled: true,
        editModeEnabled: true, layoutMode: 'fill', tomberPanelAssignments: ['lyrics', 'banks', 'lyrics'],
    };
    const switches = ['hapticFeedbackEnabled', 'visualFeedbackEnabled', 'visualFeedbackButtons', 'visualFeedbackKnobs',
                      'visualFeedbackFaders', 'visualFeedbackBar', 'slowFaders', 'momentumEnabled', 'editModeEnabled'];
    const cases = [
        { what: 'a complete reply', reply: full, expected: {} },
        { what: 'switches as text and numbers', reply: Object.fromEntries(switches.map((name) => [name, 'true'])),
          expected: Object.fromEntries(switches.map((name) => [name, false])) },
        { what: 'switches as 1', reply: Object.fromEntries(switches.map((name) => [name, 1])),
          expected: Object.fromEntries(switches.map((name) => [name, false])) },
        { what: 'intensities missing', reply: { globalColorIntensity: undefined, hapticIntensity: undefined },
          expected: { globalColorIntensity: 70, hapticIntensity: 50 } },
        { what: 'intensities not finite numbers', reply: { globalColorIntensity: NaN, hapticIntensity: '80' },
          expected: { globalColorIntensity: 70, hapticIntensity: 50 } },
        { what: 'unknown background', reply: { backgroundMode: 'purple' }, expected: { backgroundMode: 'standard' } },
        { what: 'dark background', reply: { backgroundMode: 'dark' }, expected: { backgroundMode: 'dark' } },
        { what: 'layout other than fill', reply: { layoutMode: 'FILL' }, expected: { layoutMode: 'fit' } },
        { what: 'layout missing', reply: { layoutMode: undefined }, expected: { layoutMode: 'fit' } },
        { what: 'two panel assignments', reply: { tomberPanelAssignments: ['styles', 'banks'] },
          expected: { tomberPanelAssignments: ['styles', 'presets', 'styles'] } },
        { what: 'flash values kept as they came', reply: { visualFeedbackIntensity: 'x', visualFeedbackLengthMs: undefined },
          expected: { visualFeedbackIntensity: 'x', visualFeedbackLengthMs: undefined } },
    ];

    for (const { what, reply, expected } of cases) {
        const settings = settingsFromFeedbackState(Object.assign({}, full, reply), 70);
        assert.deepEqual(settings, Object.assign({}, full, expected), what);
    }
});

test('a hosting app counts only when its object can send notes', () => {
    const cases = [
        { app: undefined, hosted: false },
        { app: null, hosted: false },
        { app: {}, hosted: false },
        { app: { sendNote: true }, hosted: false },
        { app: () => {}, hosted: false },
        { app: { sendNote: () => true }, hosted: true },
    ];

    for (const { app, hosted } of cases)
        assert.equal(isHostingApp(app), hosted, String(app && JSON.stringify(app)));
});

test('a poll runs after each period, never while its last run is still going, and not after it is stopped', async (t) => {
    const clock = installFakeClock();
    t.after(clock.uninstall);
    let runs = 0;
    let finishRun = null;
    const poll = createPoll(2000, () => {
        runs += 1;
        return new Promise((resolve) => {
            finishRun = resolve;
        });
    });
    const settleRun = async () => {
        finishRun();
        for (let turn = 0; turn < 5; turn += 1)
            await Promise.resolve();
    };

    poll.start();
    poll.start();
    clock.advance(1999);
    assert.equal(runs, 0);
    clock.advance(1);
    assert.equal(runs, 1);

    // A slow run stretches the period.
    clock.advance(5000);
    assert.equal(runs, 1);
    await settleRun();
    clock.advance(2000);
    assert.equal(runs, 2);

    // Stopped while a run is going: that run ends, and none follows.
    poll.stop();
    assert.equal(poll.isRunning(), false);
    await settleRun();
    clock.advance(10000);
    assert.equal(runs, 2);

    poll.start();
    clock.advance(2000);
    assert.equal(runs, 3);
    poll.stop();
});

test('a page that goes away ends its notes before its socket closes; coming back it reconnects, also a hosted page on USB', (t) => {
    const clock = installFakeClock();
    t.after(clock.uninstall);

    const cases = [
        { hosted: false, transport: 'wifi' },
        { hosted: true, transport: 'wifi' },
        { hosted: true, transport: 'usb' },
    ];

    for (const { hosted, transport } of cases) {
        const log = [];
        const state = createPageState(hosted);
        state.set('activeMidiTransport', transport);
        const connection = {
            socket: 'open',
            suspend() { log.push('socket closed'); this.socket = null; },
            resume() {},
            isIdle() { return this.socket === null; },
            connect() { log.push('connect'); this.socket = 'opening'; },
        };
        const lifecycle = new PageLifecycle({
            state,
            connection,
            requests: { abortAll: () => log.push('requests aborted') },
            configurationClient: { abortAll: () => {} },
            settings: { refreshFeedbackState: async () => {} },
            connectionMode: {},
            availability: { checkBridgeAvailability: async () => {} },
            udpPath: { sendWaitingOverSocket: () => log.push('waiting commands sent over the socket') },
            releaseControls: () => log.push('notes ended'),
        });

        lifecycle.handlePageHide();
        lifecycle.resumeAfterHide();
        lifecycle.stopPolling();
        assert.deepEqual(log, ['notes ended', 'waiting commands sent over the socket', 'socket closed', 'requests aborted', 'connect'], JSON.stringify({ hosted, transport }));
    }
});
