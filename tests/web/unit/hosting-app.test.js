import test from 'node:test';
import assert from 'node:assert/strict';

import { UdpMidiPath } from '../../../src/web/client/connection/udp-midi-path.js';
import { HostingAppBridge, wifiMidiArguments } from '../../../src/web/client/hosting-app/hosting-app-bridge.js';
import { appMidiNumber, installHostingAppFunctions } from '../../../src/web/client/hosting-app/hosting-app-functions.js';
import { LatestStateReporter } from '../../../src/web/client/shared/latest-state-reporter.js';
import { PageState } from '../../../src/web/client/state/page-state.js';
import { createFakeClock } from './fake-clock.js';

/** A UDP path whose datagrams and socket messages land in one log, in the order they leave the page. */
function recordedPath({ datagramsSent = () => true, socketOpen = true } = {}) {
    const timers = createFakeClock();
    const log = [];
    const path = new UdpMidiPath({
        sendDatagram: (message) => {
            const sent = datagramsSent(message);
            log.push(['udp', message.eventId, sent]);
            return sent;
        },
        // A closed socket takes nothing; the attempt is logged all the same.
        sendOverSocket: (message) => {
            log.push(['ws', message.eventId]);
            return socketOpen;
        },
        isSocketOpen: () => socketOpen,
        timers,
        now: timers.now,
    });
    return { path, timers, log };
}

const note = (eventId, pressed, noteNumber = 60) => ({ action: 'note', controlId: 'control-1', noteNumber, channel: 1, pressed, eventId });

test('a command acknowledged within 15 ms is sent once; without acknowledgement it also goes over the WebSocket with its identifier', () => {
    const { path, timers, log } = recordedPath();

    assert.equal(path.send(note('a', true)), true);
    path.acknowledge('a');
    timers.advance(100);
    assert.deepEqual(log, [['udp', 'a', true]]);

    path.send(note('b', false));
    timers.advance(14);
    assert.deepEqual(log.slice(1), [['udp', 'b', true]]);
    timers.advance(1);
    assert.deepEqual(log.slice(1), [['udp', 'b', true], ['ws', 'b']]);

    // Late: the fallback went already, so nothing changes.
    path.acknowledge('b');
    path.acknowledge('unknown');
    assert.equal(log.length, 3);
});

test('a datagram the app did not send goes over the WebSocket at once, and counts as sent only when the socket took it', () => {
    const { path, timers, log } = recordedPath({ datagramsSent: () => false });
    assert.equal(path.send(note('a', true)), true);
    timers.advance(100);
    assert.deepEqual(log, [['udp', 'a', false], ['ws', 'a']]);

    const closed = recordedPath({ datagramsSent: () => false, socketOpen: false });
    assert.equal(closed.path.send(note('b', true)), false);
    assert.deepEqual(closed.log, [['udp', 'b', false], ['ws', 'b']]);
});

test('a note\'s messages keep their order across the transports', () => {
    const cases = [
        {
            what: 'release held until the press is acknowledged, then sent as a datagram',
            steps: (path, timers) => {
                path.send(note('on', true));
                path.send(note('off', false));
                timers.advance(5);
                path.acknowledge('on');
                path.acknowledge('off');
            },
            expected: [['udp', 'on', true], ['udp', 'off', true]],
        },
        {
            what: 'release held until the press falls back, then sent over the WebSocket after it',
            steps: (path, timers) => {
                path.send(note('on', true));
                path.send(note('off', false));
                timers.advance(15);
                path.acknowledge('on');
            },
            expected: [['udp', 'on', true], ['ws', 'on'], ['ws', 'off']],
        },
        {
            what: 'after a fallback the next press follows over the WebSocket while the note is busy',
            steps: (path, timers) => {
                path.send(note('on', true));
                timers.advance(15);
                path.send(note('off', false));
                timers.advance(500);
                path.send(note('on 2', true));
            },
            expected: [['udp', 'on', true], ['ws', 'on'], ['ws', 'off'], ['ws', 'on 2']],
        },
        {
            what: 'a note quiet for a second goes back to datagrams',
            steps: (path, timers) => {
                path.send(note('on', true));
                timers.advance(15);
                timers.advance(1000);
                path.send(note('off', false));
            },
            expected: [['udp', 'on', true], ['ws', 'on'], ['udp', 'off', true]],
        },
        {
            what: 'other notes are not held',
            steps: (path) => {
                path.send(note('on 60', true, 60));
                path.send(note('on 61', true, 61));
            },
            expected: [['udp', 'on 60', true], ['udp', 'on 61', true]],
        },
    ];

    for (const { what, steps, expected } of cases) {
        const { path, timers, log } = recordedPath();
        steps(path, timers);
        assert.deepEqual(log, expected, what);
    }
});

test('with the WebSocket closed, a note that fell back does not keep the next one from the datagrams', () => {
    const { path, timers, log } = recordedPath({ socketOpen: false });
    path.send(note('on', true));
    timers.advance(15);
    path.send(note('off', false));
    assert.deepEqual(log, [['udp', 'on', true], ['ws', 'on'], ['udp', 'off', true]]);
});

test('when the page goes away, what waits for an acknowledgement goes over the WebSocket at once, what is held follows it, and so do later commands of the note', () => {
    const cases = [
        { socketOpen: true, expected: [['udp', 'on', true], ['ws', 'on'], ['ws', 'off'], ['ws', 'on 2']] },
        // The held note-off has not left at all: it goes as a datagram, and its copy is offered to the socket all the same.
        { socketOpen: false, expected: [['udp', 'on', true], ['udp', 'off', true], ['ws', 'on'], ['ws', 'off'], ['udp', 'on 2', true]] },
    ];

    for (const { socketOpen, expected } of cases) {
        const { path, timers, log } = recordedPath({ socketOpen });
        path.send(note('on', true));
        path.send(note('off', false));
        path.sendWaitingOverSocket();
        timers.advance(100);
        path.acknowledge('on');
        path.send(note('on 2', true));
        path.acknowledge('on 2');
        assert.deepEqual(log, expected, socketOpen ? 'socket open' : 'socket closed');
    }
});

test('the app\'s datagram values: 127 or 0 for a note, the delta, or the value', () => {
    const cases = [
        { message: note('n', true), expected: ['n', 'note', 'control-1', 1, 60, 127] },
        { message: Object.assign(note('n', false), { controlId: undefined }), expected: ['n', 'note', '', 1, 60, 0] },
        { message: { action: 'cc', controlId: 'cc-control-1', controllerNumber: 7, channel: 2, value: 99, eventId: 'c' }, expected: ['c', 'cc', 'cc-control-1', 2, 7, 99] },
        { message: { action: 'relative-cc', controlId: 'cc-control-7', controllerNumber: 50, channel: 1, delta: -3, eventId: 'r' }, expected: ['r', 'relative-cc', 'cc-control-7', 1, 50, -3] },
    ];

    for (const { message, expected } of cases)
        assert.deepEqual(wifiMidiArguments(message), expected);
});

/** A reporter whose requests the test answers one by one. */
function scriptedReporter() {
    const requests = [];
    const applied = [];
    const reporter = new LatestStateReporter({
        send: (value) => new Promise((resolve) => requests.push({ value, resolve })),
        apply: (reply) => applied.push(reply),
    });
    return { reporter, requests, applied };
}

const ticks = () => new Promise((resolve) => setImmediate(resolve));

test('the USB state: one report at a time, the newest state last, and only its reply applied', async () => {
    const { reporter, requests, applied } = scriptedReporter();

    const first = reporter.report(true);
    const second = reporter.report(false);
    reporter.report(true);
    const last = reporter.report(false);
    assert.equal(second, first);
    assert.equal(last, first);
    assert.deepEqual(requests.map((request) => request.value), [true]);

    // The first reply is stale: a newer state waits, so it is not applied.
    requests[0].resolve('reply to true');
    await ticks();
    assert.deepEqual(requests.map((request) => request.value), [true, false]);
    assert.deepEqual(applied, []);

    requests[1].resolve('reply to false');
    await first;
    assert.deepEqual(applied, ['reply to false']);

    // A failed report is not applied and not retried.
    const again = reporter.report(true);
    assert.notEqual(again, first);
    requests[2].resolve(null);
    await again;
    assert.deepEqual(applied, ['reply to false']);
    assert.equal(requests.length, 3);
});

test('a report whose request throws ends the run and lets the next one start', async () => {
    const reporter = new LatestStateReporter({
        send: () => {
            throw new Error('network');
        },
        apply: () => assert.fail('nothing to apply'),
    });

    await reporter.report(true);
    let sent = 0;
    reporter.send = async () => {
        sent += 1;
        return null;
    };
    await reporter.report(false);
    assert.equal(sent, 1);
});

/** A bridge to the given app object, with the state and status label it writes. */
function bridgeTo(app) {
    const state = new PageState({ nativeUsbStatus: 'USB MIDI' });
    const status = { text: '', setStatusText(text) { this.text = text; } };
    return { bridge: new HostingAppBridge(app, state, status), state, status };
}

const throwing = () => {
    throw new Error('app failure');
};

test('an app method that is missing or throws is a failed call, and its failure text is only ever text', () => {
    const cases = [
        { what: 'sent', app: { sendNote: () => undefined }, sent: true, status: '' },
        { what: 'refused', app: { sendNote: () => false }, sent: false, status: 'USB MIDI \u00b7 Send failed' },
        { what: 'refused with the app\'s text', app: { sendNote: () => false, getUsbMidiStatus: () => 'Cable out' }, sent: false, status: 'Cable out' },
        { what: 'throws', app: { sendNote: throwing, getUsbMidiStatus: throwing }, sent: false, status: 'USB MIDI \u00b7 Send failed' },
        { what: 'missing method', app: { sendNote: () => true }, method: 'sendControlChange', sent: false, status: 'USB MIDI \u00b7 Send failed' },
        { what: 'status not a text', app: { sendNote: () => false, getUsbMidiStatus: () => ({ html: '<b>' }) }, sent: false, status: 'USB MIDI \u00b7 Send failed' },
    ];

    for (const { what, app, method, sent, status: expectedStatus } of cases) {
        const { bridge, status } = bridgeTo(app);
        assert.equal(bridge.sendNative(method || 'sendNote', 1, 60, true), sent, what);
        assert.equal(status.text, expectedStatus, what);
    }

    const { bridge } = bridgeTo({ sendNote: () => true, sendWifiMidi: throwing, isUsbMidiConnected: throwing, hapticTick: throwing, setWifiMidiActive: throwing });
    assert.equal(bridge.sendWifiMidi(note('a', true)), false);
    assert.equal(bridge.isUsbMidiConnected(), false);
    assert.doesNotThrow(() => bridge.hapticTick(50));
    assert.doesNotThrow(() => bridge.setWifiMidiActive(true));
    assert.equal(bridgeTo({ sendNote: () => true }).bridge.isUsbMidiConnected(), false);
    assert.equal(bridgeTo({ sendNote: () => true, isUsbMidiConnected: () => 'yes' }).bridge.isUsbMidiConnected(), false);
    assert.equal(bridgeTo({ sendNote: () => true, sendWifiMidi: () => 1 }).bridge.sendWifiMidi(note('a', true)), true);
});

test('numbers from the app are whole MIDI values in range; anything else is ignored', () => {
    const cases = [
        { value: 60, range: [0, 127], expected: 60 },
        { value: 60.7, range: [0, 127], expected: 60 },
        { value: '64', range: [0, 127], expected: 64 },
        { value: 300, range: [0, 127], expected: 127 },
        { value: -5, range: [0, 127], expected: 0 },
        { value: 0, range: [1, 16], expected: 1 },
        { value: 17, range: [1, 16], expected: 16 },
        { value: 'abc', range: [0, 127], expected: null },
        { value: '', range: [0, 127], expected: null },
        { value: null, range: [0, 127], expected: null },
        { value: true, range: [0, 127], expected: null },
        { value: NaN, range: [0, 127], expected: null },
        { value: Infinity, range: [0, 127], expected: null },
    ];

    for (const { value, range, expected } of cases)
        assert.equal(appMidiNumber(value, ...range), expected, String(value));
});

test('the window functions check what the app hands them', () => {
    const calls = [];
    const target = {};
    installHostingAppFunctions(target, {
        acknowledgeUdpMidi: (eventId) => calls.push(['ack', eventId]),
        receiveNativeMidi: (...values) => calls.push(['midi', ...values]),
        setNativeMidiStatus: (text, connected) => calls.push(['status', text, connected]),
        networkAvailable: () => calls.push(['online']),
        networkUnavailable: () => calls.push(['offline']),
    });

    target.corvantaAcknowledgeUdpMidi('id-1');
    target.corvantaAcknowledgeUdpMidi(5);
    target.corvantaReceiveNativeMidi(1, 60, 127);
    target.corvantaReceiveNativeMidi('0', 200.5, '-4');
    target.corvantaReceiveNativeMidi(1, 'x', 127);
    target.corvantaSetNativeMidiStatus('USB MIDI \u00b7 Ready', true);
    target.corvantaSetNativeMidiStatus('', 'true');
    target.corvantaSetNativeMidiStatus({ toString: () => '<b>' }, 1);
    target.corvantaHandleNetworkAvailable();
    target.corvantaHandleNetworkUnavailable();

    assert.deepEqual(calls, [
        ['ack', 'id-1'],
        ['midi', 1, 60, 127],
        ['midi', 1, 127, 0],
        ['status', 'USB MIDI \u00b7 Ready', true],
        ['status', 'USB MIDI', false],
        ['status', 'USB MIDI', false],
        ['online'],
        ['offline'],
    ]);
});
