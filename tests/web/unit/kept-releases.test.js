// The note-offs the page could not send, or sent on a socket it dropped before the program was
// known to have them: which are kept for the next socket and which are left to the program,
// which ends a closed session's notes itself. The sender, the UDP path and the kept releases run
// together on a fake clock; the log holds what left the page, in order.

import test from 'node:test';
import assert from 'node:assert/strict';

import { createSendingPage } from './sending-page.js';

/**
 * A page that sends one pad's note: a browser page over its WebSocket, or a hosted page through
 * the app's datagrams with the WebSocket as fallback. Steps are words: "press", "lift", "close"
 * (the socket closed under the page), "drop" (the page dropped it, as a stalled one) and "open"
 * (a new socket; opening sends what was kept, as the page does), "received" (the page's next
 * heartbeat and the program's naming it: what was sent before has arrived), "ack <event>",
 * "wait <ms>", "hide" (the page goes away), "route usb|wifi" (the program's active route) and
 * "usb-gone" (the hosting app's own link can no longer send).
 */
function runSteps(hosted, steps) {
    const log = [];
    const entry = (transport, message) => [transport, message.pressed ? 'on' : 'off', message.eventId];
    let usbGone = false;
    const record = (transport, message) => (transport === 'usb' && usbGone ? false : log.push(entry(transport, message)));
    const { timers, socket, state, keptReleases, udpPath, sender } = createSendingPage({ hosted, record });
    const pad = { id: 'control-33', messageNumber: 60, midiChannel: 1 };
    const actions = {
        press: () => sender.sendControlNote(pad, true, null),
        lift: () => sender.sendControlNote(pad, false, null),
        close: () => socket.gone(false),
        drop: () => socket.gone(true),
        open: () => {
            socket.opened();
            keptReleases.sendKept();
        },
        received: () => {
            socket.beat();
            socket.heard();
        },
        ack: (eventId) => udpPath.acknowledge(eventId),
        wait: (milliseconds) => timers.advance(Number(milliseconds)),
        hide: () => udpPath.sendWaitingOverSocket(),
        route: (transport) => state.update({ activeMidiTransport: transport }),
        'usb-gone': () => { usbGone = true; },
    };

    for (const step of steps) {
        const [name, argument] = step.split(' ');
        actions[name](argument);
    }

    return log;
}

test('a browser page keeps the note-off of a note the program may still hold for a socket the page dropped, and no other', () => {
    const cases = [
        { what: 'a lift on the open socket goes at once', steps: ['press', 'lift'], expected: [['ws', 'on', 'e1'], ['ws', 'off', 'e2']] },
        { what: 'a lift after the socket closed is not sent on the next one: the program ended that session\'s note',
          steps: ['press', 'close', 'lift', 'open', 'close', 'open'], expected: [['ws', 'on', 'e1']] },
        { what: 'a press and lift with no socket: nothing sounds, nothing is sent later', steps: ['close', 'press', 'lift', 'open'], expected: [] },
        { what: 'a press with no socket is not replayed when one opens', steps: ['close', 'press', 'open', 'lift'], expected: [['ws', 'off', 'e2']] },
        { what: 'a lift after the page dropped the socket goes first on the next one, once',
          steps: ['press', 'drop', 'lift', 'open', 'received', 'drop', 'open'], expected: [['ws', 'on', 'e1'], ['ws', 'off', 'e2']] },
        { what: 'a lift that went into a socket the page then dropped goes again, with its identifier',
          steps: ['press', 'lift', 'drop', 'open'], expected: [['ws', 'on', 'e1'], ['ws', 'off', 'e2'], ['ws', 'off', 'e2']] },
        { what: 'and again if the next socket closes before the program has it',
          steps: ['press', 'lift', 'drop', 'open', 'close', 'open', 'received', 'close', 'open'], expected: [['ws', 'on', 'e1'], ['ws', 'off', 'e2'], ['ws', 'off', 'e2'], ['ws', 'off', 'e2']] },
        { what: 'a lift the program had before the socket was dropped is not sent again',
          steps: ['press', 'lift', 'received', 'drop', 'open'], expected: [['ws', 'on', 'e1'], ['ws', 'off', 'e2']] },
        { what: 'a lift after the page dropped the socket, on the next one open by then', steps: ['press', 'drop', 'open', 'lift', 'close', 'open'],
          expected: [['ws', 'on', 'e1'], ['ws', 'off', 'e2'], ['ws', 'off', 'e2']] },
    ];

    for (const { what, steps, expected } of cases)
        assert.deepEqual(runSteps(false, steps), expected, what);
});

test('a hosted page keeps the lost note-off of a note whose datagram went while no socket was open, and sends it first on the next socket, once', () => {
    const cases = [
        {
            what: 'the note-off\'s datagram got no acknowledgement and found no socket: kept, then sent with its own identifier, once',
            steps: ['close', 'press', 'ack e1', 'lift', 'wait 15', 'open', 'close', 'open'],
            expected: [['udp', 'on', 'e1'], ['udp', 'off', 'e2'], ['ws', 'off', 'e2']],
        },
        {
            what: 'an acknowledged note-off leaves nothing to keep',
            steps: ['close', 'press', 'ack e1', 'lift', 'ack e2', 'wait 100', 'open'],
            expected: [['udp', 'on', 'e1'], ['udp', 'off', 'e2']],
        },
        {
            what: 'the note played again before the socket opens: the new note-on takes the kept note-off\'s place',
            steps: ['close', 'press', 'ack e1', 'lift', 'wait 15', 'press', 'ack e3', 'open'],
            expected: [['udp', 'on', 'e1'], ['udp', 'off', 'e2'], ['udp', 'on', 'e3']],
        },
        {
            what: 'a note-on sent while the socket was open belongs to its session: its lost note-off is left to the program',
            steps: ['press', 'ack e1', 'close', 'lift', 'wait 15', 'open'],
            expected: [['udp', 'on', 'e1'], ['udp', 'off', 'e2']],
        },
        {
            what: 'the note-on\'s datagram went with no socket and its copy over one that opened meanwhile: it may have no session, so its lost note-off is kept',
            steps: ['close', 'press', 'open', 'wait 15', 'close', 'lift', 'wait 15', 'open'],
            expected: [['udp', 'on', 'e1'], ['ws', 'on', 'e1'], ['udp', 'off', 'e2'], ['ws', 'off', 'e2']],
        },
        {
            what: 'a note-on that got no acknowledgement and found no socket is not sent later',
            steps: ['close', 'press', 'wait 15', 'open'],
            expected: [['udp', 'on', 'e1']],
        },
    ];

    for (const { what, steps, expected } of cases)
        assert.deepEqual(runSteps(true, steps), expected, what);
});

test('a hosted page that goes away sends the WebSocket copy of what waits for an acknowledgement at once, and keeps a lost one for the next socket', () => {
    const cases = [
        {
            what: 'socket open: the waiting note-off\'s copy goes now, and no fallback follows later',
            steps: ['press', 'ack e1', 'lift', 'hide', 'wait 100'],
            expected: [['udp', 'on', 'e1'], ['udp', 'off', 'e2'], ['ws', 'off', 'e2']],
        },
        {
            what: 'socket open: a note-off held behind its waiting note-on follows it over the socket',
            steps: ['press', 'lift', 'hide', 'wait 100'],
            expected: [['udp', 'on', 'e1'], ['ws', 'on', 'e1'], ['ws', 'off', 'e2']],
        },
        {
            what: 'no socket, a note without a session: the held note-off goes as a datagram and is kept for the next socket',
            steps: ['close', 'press', 'lift', 'hide', 'open'],
            expected: [['udp', 'on', 'e1'], ['udp', 'off', 'e2'], ['ws', 'off', 'e2']],
        },
    ];

    for (const { what, steps, expected } of cases)
        assert.deepEqual(runSteps(true, steps), expected, what);
});

test('a hosted page ends a note the way it began when the route changes while a finger holds it', () => {
    const cases = [
        { what: 'begun over Wi-Fi, lifted after the USB link took the output: the note-off still goes to the program, over the socket',
          steps: ['press', 'ack e1', 'route usb', 'lift', 'press', 'lift'],
          expected: [['udp', 'on', 'e1'], ['ws', 'off', 'e2'], ['usb', 'on', undefined], ['usb', 'off', undefined]] },
        { what: 'begun over the USB link, lifted after Wi-Fi took the output back: the note-off goes over the USB link',
          steps: ['route usb', 'press', 'route wifi', 'lift', 'press', 'ack e1', 'lift'],
          expected: [['usb', 'on', undefined], ['usb', 'off', undefined], ['udp', 'on', 'e1'], ['udp', 'off', 'e2']] },
        { what: 'begun over the USB link, whose app can no longer send when the finger lifts on Wi-Fi: the note-off goes to the program as well',
          steps: ['route usb', 'press', 'route wifi', 'usb-gone', 'lift'],
          expected: [['usb', 'on', undefined], ['udp', 'off', 'e1']] },
    ];

    for (const { what, steps, expected } of cases)
        assert.deepEqual(runSteps(true, steps), expected, what);
});
