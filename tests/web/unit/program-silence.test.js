// A link that stalls without closing: the page tells it from the program's heartbeats going
// missing, starts nothing new on that socket while it lasts, and plays again once it hears the
// program. Timed tables on a fake clock; the sender's log holds what left the page.

import test from 'node:test';
import assert from 'node:assert/strict';

import { ProgramSilence } from '../../../src/web/client/connection/program-silence.js';
import { createFakeClock } from './fake-clock.js';
import { createSendingPage } from './sending-page.js';

/**
 * A silence watch on a fake clock, on a socket that has brought its first heartbeat unless the
 * steps begin with "no-heartbeat"; the other steps are "frame", "heartbeat", "wait <ms>",
 * "close" (the page closes its socket) and "lost" (the close is told).
 */
function watchSilence(steps) {
    const timers = createFakeClock();
    const changes = [];
    const socket = { open: true };
    const silence = new ProgramSilence({
        onQuiet: () => changes.push(['quiet', timers.now()]),
        onHeard: () => changes.push(['heard', timers.now()]),
        isSocketOpen: () => socket.open,
        timers,
    });

    if (steps[0] !== 'no-heartbeat')
        silence.heard(true);

    for (const step of steps) {
        const [word, amount] = step.split(' ');

        if (word === 'frame' || word === 'heartbeat')
            silence.heard(word === 'heartbeat');
        else if (word === 'wait')
            timers.advance(Number(amount));
        else if (word === 'close')
            socket.open = false;
        else if (word === 'lost')
            silence.stop();
    }

    return changes;
}

test('the page counts the program as gone quiet 1.5 s after its last frame, and heard again at its next', () => {
    const heartbeats = (count) => Array.from({ length: count }, () => ['wait 500', 'heartbeat']).flat();
    const cases = [
        { what: 'heartbeats twice a second for a minute', steps: heartbeats(120), expected: [] },
        { what: 'a heartbeat held back by a second', steps: ['wait 500', 'heartbeat', 'wait 1490', 'heartbeat', 'wait 500', 'heartbeat'], expected: [] },
        { what: 'a stall of 6 s from the last heartbeat', steps: ['wait 500', 'heartbeat', 'wait 6000', 'heartbeat'], expected: [['quiet', 2000], ['heard', 6500]] },
        { what: 'any frame ends the stall', steps: ['wait 2000', 'frame', 'wait 1000'], expected: [['quiet', 1500], ['heard', 2000]] },
        { what: 'a stall that ends in a close', steps: ['wait 2000', 'lost', 'wait 5000'], expected: [['quiet', 1500], ['heard', 2000]] },
        { what: 'a socket the page closed itself', steps: ['wait 100', 'close', 'wait 5000'], expected: [] },
        { what: 'a socket that has brought no heartbeat', steps: ['no-heartbeat', 'frame', 'wait 5000', 'frame', 'wait 5000'], expected: [] },
        { what: 'a new socket waits for its own heartbeat', steps: ['wait 500', 'lost', 'frame', 'wait 5000'], expected: [] },
    ];

    for (const { what, steps, expected } of cases)
        assert.deepEqual(watchSilence(steps), expected, what);
});

/** A page that plays one pad, one fader and one knob on a fake clock while the program goes quiet or not. */
function playingPage({ hosted = false } = {}) {
    const log = [];
    const { timers, state, sender } = createSendingPage({ hosted, record: (transport, message) => log.push([transport, message]) });
    const pad = { id: 'control-33', messageNumber: 60, midiChannel: 1 };
    const fader = { id: 'cc-control-1', messageNumber: 7, midiChannel: 1 };

    return {
        state,
        timers,
        press: () => sender.sendControlNote(pad, true, null),
        lift: () => sender.sendControlNote(pad, false, null),
        move: (value) => sender.sendControlChange(fader, value, null),
        turn: (steps) => sender.sendRelativeChange(fader, steps, null),
        // The sender's frame timer runs on the real clock; the tests flush at a moment of their own.
        flush: () => sender.flushQueuedMidiMessages(),
        sent: () => log.map(([transport, message]) => [transport, message.action, message.pressed ?? message.value ?? message.delta, message.madeAt]),
    };
}

test('every remote command carries the moment the page made it on its steady clock', () => {
    const page = playingPage();
    page.press();
    page.timers.advance(40);
    page.move(90);
    page.timers.advance(17);
    page.flush();
    page.timers.advance(100);
    page.lift();

    assert.deepEqual(page.sent(), [['ws', 'note', true, 1000], ['ws', 'cc', 90, 1057], ['ws', 'note', false, 1157]]);
});

test('while the program is quiet the socket gets no new press, fader or knob step, but a note-off still goes', () => {
    const page = playingPage();
    page.press();
    page.move(20);
    page.state.set('programQuiet', true);
    // Queued before the stall was seen, flushed during it: dropped too.
    page.flush();
    page.lift();
    page.press();
    page.move(30);
    page.turn(3);
    page.flush();
    page.lift();
    page.state.set('programQuiet', false);
    page.press();

    assert.deepEqual(page.sent().map((entry) => entry.slice(0, 3)), [
        ['ws', 'note', true],
        ['ws', 'note', false],
        ['ws', 'note', false],
        ['ws', 'note', true],
    ]);
});

test('a hosted page on its app\'s datagrams keeps playing while its socket is quiet, and keeps its fallback after 15 ms', () => {
    const page = playingPage({ hosted: true });
    page.state.set('programQuiet', true);
    page.press();
    page.move(30);
    page.flush();
    page.timers.advance(10);
    assert.deepEqual(page.sent().map((entry) => entry.slice(0, 3)), [['udp', 'note', true], ['udp', 'cc', 30]]);

    // Unacknowledged, each goes over the socket with its own stamp, for the program to judge.
    page.timers.advance(10);
    assert.deepEqual(page.sent().map((entry) => entry.slice(0, 4)), [
        ['udp', 'note', true, 1000], ['udp', 'cc', 30, 1000], ['ws', 'note', true, 1000], ['ws', 'cc', 30, 1000],
    ]);
});
