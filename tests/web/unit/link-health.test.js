// The link's health: a page plays only over a socket that has brought the program's heartbeat,
// on which the program is heard and hears the page in time; it covers itself and sends nothing
// new otherwise, finds its way back once the program answers again, and its faders catch up.
// Timed tables on a fake clock; the sender's log holds what left the page.

import test from 'node:test';
import assert from 'node:assert/strict';

import { BridgeAvailability } from '../../../src/web/client/connection/bridge-availability.js';
import { LinkHealth } from '../../../src/web/client/connection/link-health.js';
import { createPageState } from '../../../src/web/client/state/create-page-state.js';
import { PageLifecycle } from '../../../src/web/client/ui/page-lifecycle.js';
import { createFakeClock, installFakeClock } from './fake-clock.js';
import { createSendingPage } from './sending-page.js';

/** A link watch on a fake clock and what it told: each change of state with its time, and the page's own heartbeats. */
function watchLink(timers = createFakeClock()) {
    const changes = [];
    const sent = [];
    const link = new LinkHealth({
        onChange: (state) => changes.push([state, timers.now()]),
        send: (text) => sent.push(Object.assign(JSON.parse(text), { at: timers.now() })),
        timers,
        now: timers.now,
    });
    return { link, timers, changes, sent };
}

/**
 * Runs steps on a link watch: "open" (a new socket), "gone" (it closed or the page dropped it),
 * "frame", "heartbeat" with optional "heardAgo=<ms>", "sentAt=<ms>" (by default the moment it
 * arrives: a link without delay) and "late", "wait <ms>".
 */
function runLink(steps) {
    const watch = watchLink();

    for (const step of steps) {
        const [word, ...rest] = step.split(' ');

        if (word === 'open')
            watch.link.socketOpened();
        else if (word === 'gone')
            watch.link.socketGone();
        else if (word === 'frame')
            watch.link.frame();
        else if (word === 'wait')
            watch.timers.advance(Number(rest[0]));
        else if (word === 'heartbeat') {
            const valueOf = (name, otherwise) => {
                const part = rest.find((candidate) => candidate.startsWith(name + '='));
                return part ? Number(part.split('=')[1]) : otherwise;
            };
            watch.link.heartbeat({ type: 'heartbeat', sentAt: valueOf('sentAt', watch.timers.now()), heardAgo: valueOf('heardAgo', 0), late: rest.includes('late') });
        }
    }

    return watch.changes;
}

test('the link is live only from its first heartbeat on a new socket, and stalled, slow or connecting at each edge', () => {
    const heartbeats = (count) => Array.from({ length: count }, () => ['wait 500', 'heartbeat']).flat();
    const cases = [
        { what: 'a new socket plays at its first heartbeat, not at an earlier frame',
          steps: ['open', 'wait 300', 'frame', 'wait 200', 'heartbeat'], expected: [['live', 500]] },
        { what: 'a new socket that stalls right after it opened never plays',
          steps: ['open', 'frame', 'wait 5000'], expected: [] },
        { what: 'heartbeats twice a second for a minute', steps: ['open', 'heartbeat'].concat(heartbeats(120)), expected: [['live', 0]] },
        { what: 'a heartbeat held back by a second', steps: ['open', 'heartbeat', 'wait 1490', 'heartbeat', 'wait 500', 'heartbeat'], expected: [['live', 0]] },
        { what: 'nothing from the program for 1.5 s, until its next frame',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat', 'wait 6000', 'frame'], expected: [['live', 0], ['stalled', 2000], ['live', 6500]] },
        { what: 'the program stopped hearing the page, though its heartbeats come',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat heardAgo=1499', 'wait 500', 'heartbeat heardAgo=1500', 'wait 500', 'heartbeat heardAgo=2000', 'wait 500', 'heartbeat heardAgo=20'],
          expected: [['live', 0], ['stalled', 1000], ['live', 2000]] },
        { what: 'the heartbeats a stall held back both ways arrive at once: what they say of the page is as old as they are',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat', 'wait 3000',
                  'heartbeat sentAt=1000 heardAgo=500', 'heartbeat sentAt=1500 heardAgo=1000', 'heartbeat sentAt=2000 heardAgo=1500',
                  'heartbeat sentAt=2500 heardAgo=2000', 'heartbeat sentAt=3000 heardAgo=2500', 'wait 100', 'heartbeat heardAgo=40'],
          expected: [['live', 0], ['stalled', 2000], ['live', 3500]] },
        { what: 'heartbeats that keep their time while the program does not hear the page',
          steps: ['open', 'heartbeat', 'wait 1200', 'heartbeat sentAt=500 heardAgo=700', 'wait 500', 'heartbeat sentAt=1000 heardAgo=1500'],
          expected: [['live', 0], ['stalled', 1700]] },
        { what: 'a frame between heartbeats does not end an unheard page\'s stall',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat heardAgo=1600', 'wait 100', 'frame'], expected: [['live', 0], ['stalled', 500]] },
        { what: 'the program would refuse the page\'s presses as late',
          steps: ['open', 'heartbeat late', 'wait 500', 'heartbeat', 'wait 500', 'heartbeat late', 'wait 500', 'heartbeat'],
          expected: [['slow', 0], ['live', 500], ['slow', 1000], ['live', 1500]] },
        { what: 'a stall comes before lateness', steps: ['open', 'heartbeat late heardAgo=1800'], expected: [['stalled', 0]] },
        { what: 'a close while stalled keeps the page covered', steps: ['open', 'heartbeat', 'wait 2000', 'gone', 'wait 5000'],
          expected: [['live', 0], ['stalled', 1500], ['connecting', 2000]] },
        { what: 'the next socket waits for its own heartbeat',
          steps: ['open', 'heartbeat', 'wait 100', 'gone', 'open', 'frame', 'wait 3000', 'heartbeat'],
          expected: [['live', 0], ['connecting', 100], ['live', 3100]] },
        { what: 'no silence is counted on a socket the page has let go',
          steps: ['open', 'heartbeat', 'wait 100', 'gone', 'wait 5000'], expected: [['live', 0], ['connecting', 100]] },
    ];

    for (const { what, steps, expected } of cases)
        assert.deepEqual(runLink(steps), expected, what);
});

test('the page answers each heartbeat at once and sends its own while none comes for 500 ms', () => {
    const { link, timers, sent } = watchLink();
    link.socketOpened();
    timers.advance(100);
    link.heartbeat({ type: 'heartbeat', sentAt: 77, heardAgo: 0, late: false });
    timers.advance(1600);
    link.heartbeat({ type: 'heartbeat', sentAt: 90, heardAgo: 0, late: false });
    timers.advance(300);
    link.socketGone();
    timers.advance(2000);

    assert.deepEqual(sent, [
        { action: 'heartbeat', madeAt: 100, heartbeatSentAt: 77, at: 100 },
        { action: 'heartbeat', madeAt: 600, at: 600 },
        { action: 'heartbeat', madeAt: 1100, at: 1100 },
        { action: 'heartbeat', madeAt: 1600, at: 1600 },
        { action: 'heartbeat', madeAt: 1700, heartbeatSentAt: 90, at: 1700 },
    ]);
});

test('the cover the link calls for, for a browser page and for a hosted one on Wi-Fi or on its USB link', () => {
    const cases = [
        { hosted: false, transport: 'wifi', linkState: 'live', unavailable: false, cover: null },
        { hosted: false, transport: 'wifi', linkState: 'connecting', unavailable: false, cover: 'connecting' },
        { hosted: false, transport: 'wifi', linkState: 'connecting', unavailable: true, cover: 'unavailable' },
        { hosted: false, transport: 'wifi', linkState: 'stalled', unavailable: false, cover: 'stalled' },
        { hosted: false, transport: 'wifi', linkState: 'slow', unavailable: false, cover: 'slow' },
        { hosted: true, transport: 'wifi', linkState: 'stalled', unavailable: false, cover: 'stalled' },
        { hosted: true, transport: 'wifi', linkState: 'connecting', unavailable: false, cover: 'connecting' },
        { hosted: true, transport: 'usb', linkState: 'stalled', unavailable: true, cover: null },
    ];

    for (const { hosted, transport, linkState, unavailable, cover } of cases) {
        const state = createPageState(hosted);
        state.update({ activeMidiTransport: transport, linkState, bridgeUnavailable: unavailable });
        assert.equal(state.get('linkCover'), cover, JSON.stringify({ hosted, transport, linkState, unavailable }));
    }
});

/** A page that plays one pad, two faders, a knob and the tempo bar on a fake clock while its link changes. */
function playingPage({ hosted = false } = {}) {
    const log = [];
    const { timers, state, sender } = createSendingPage({ hosted, record: (transport, message) => log.push([transport, message]) });
    const pad = { id: 'control-33', messageNumber: 60, midiChannel: 1 };
    const fader = { id: 'cc-control-1', messageNumber: 7, midiChannel: 1 };
    const secondFader = { id: 'cc-control-6', messageNumber: 10, midiChannel: 1 };
    const knob = { id: 'cc-control-2', messageNumber: 11, midiChannel: 1 };
    const tempo = { id: 'cc-control-7', messageNumber: 20, midiChannel: 1 };

    return {
        state,
        timers,
        press: () => sender.sendControlNote(pad, true, null),
        lift: () => sender.sendControlNote(pad, false, null),
        move: (value) => sender.sendControlChange(fader, value, null),
        slide: (value) => sender.sendControlChange(secondFader, value, null),
        // Knobs send steps, as the tempo bar does.
        turn: (steps) => sender.sendRelativeChange(knob, steps, null),
        step: (steps) => sender.sendRelativeChange(tempo, steps, null),
        // The sender's frame timer runs on the real clock; the tests flush at a moment of their own.
        flush: () => sender.flushQueuedMidiMessages(),
        sent: () => log.map(([transport, message]) => [transport, message.action, message.pressed ?? message.value ?? message.delta, message.madeAt]),
        eventIds: () => log.map(([, message]) => message.eventId),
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

test('while the link is not live nothing new leaves the page, but a note-off still goes', () => {
    for (const linkState of ['connecting', 'stalled', 'slow']) {
        for (const hosted of [false, true]) {
            const page = playingPage({ hosted });
            page.press();
            page.step(2);
            page.state.set('linkState', linkState);
            // Queued before the link was seen to fail, flushed after: dropped too.
            page.flush();
            page.lift();
            page.timers.advance(20);
            page.press();
            page.step(3);
            page.flush();
            page.lift();
            page.timers.advance(20);

            // A datagram's fallback over the socket is the same command: counted once.
            const ids = page.eventIds();
            const commands = page.sent().filter((entry, index) => ids.indexOf(ids[index]) === index);
            assert.deepEqual(commands.map((entry) => entry.slice(1, 3)), [['note', true], ['note', false], ['note', false]],
                             linkState + (hosted ? ', hosted page on its app\'s datagrams' : ', browser page'));
            assert.equal(commands[0][0], hosted ? 'udp' : 'ws');
        }
    }
});

test('a hosted page\'s unacknowledged datagram goes over the live socket with its own stamp after 15 ms', () => {
    const page = playingPage({ hosted: true });
    page.press();
    page.move(30);
    page.flush();
    page.timers.advance(10);
    assert.deepEqual(page.sent().map((entry) => entry.slice(0, 3)), [['udp', 'note', true], ['udp', 'cc', 30]]);

    page.timers.advance(10);
    assert.deepEqual(page.sent().map((entry) => entry.slice(0, 4)), [
        ['udp', 'note', true, 1000], ['udp', 'cc', 30, 1000], ['ws', 'note', true, 1000], ['ws', 'cc', 30, 1000],
    ]);
});

test('when the link is live again the faders moved meanwhile catch up with their newest value, as fresh commands', () => {
    // Each case: steps on the clock, then what the page sent after the link was live again.
    const cases = [
        { what: 'a fader swept as the link stalls: its last value only',
          steps: ['move 10', 'move 40', 'wait 1000', 'move 70', 'flush', 'wait 500', 'stalled', 'wait 4000', 'live'], expected: [['cc', 70, 6500]] },
        { what: 'two faders, each its own last value',
          steps: ['move 10', 'slide 90', 'flush', 'wait 1500', 'stalled', 'wait 1000', 'connecting', 'wait 500', 'live'], expected: [['cc', 10, 4000], ['cc', 90, 4000]] },
        { what: 'a fader moved long before the stall is left alone',
          steps: ['move 10', 'flush', 'wait 3100', 'stalled', 'wait 1000', 'live'], expected: [] },
        { what: 'a fader moved just within the margin before the stall goes again',
          steps: ['move 10', 'flush', 'wait 3000', 'stalled', 'wait 1000', 'live'], expected: [['cc', 10, 5000]] },
        { what: 'after a slow link, as after a stall', steps: ['move 10', 'flush', 'slow', 'wait 2000', 'live'], expected: [['cc', 10, 3000]] },
        { what: 'knob and tempo steps and notes are not sent again',
          steps: ['press', 'turn 2', 'step 3', 'flush', 'lift', 'stalled', 'wait 1000', 'live'], expected: [] },
        { what: 'a position goes again once, not at a later return long after it',
          steps: ['move 10', 'flush', 'stalled', 'wait 1000', 'live', 'flush', 'wait 5000', 'slow', 'live'], expected: [['cc', 10, 2000]] },
    ];

    for (const { what, steps, expected } of cases) {
        const page = playingPage();
        let sentBefore = 0;

        for (const step of steps) {
            const [word, amount] = step.split(' ');

            if (word === 'wait')
                page.timers.advance(Number(amount));
            else if (['move', 'slide', 'turn', 'step'].includes(word))
                page[word](Number(amount));
            else if (['press', 'lift', 'flush'].includes(word))
                page[word]();
            else {
                if (word === 'live' && sentBefore === 0)
                    sentBefore = page.sent().length;
                page.state.set('linkState', word);
            }
        }

        page.flush();
        const after = page.sent().slice(sentBefore);
        assert.deepEqual(after.map(([, action, value, madeAt]) => [action, value, madeAt]), expected, what);
        const ids = page.eventIds();
        assert.equal(new Set(ids).size, ids.length, what + ': each with an event identifier of its own');
    }
});

/**
 * The page's way back from a stall, assembled as the page has it: the link's health, the
 * availability checks on the global (fake) clock, and a socket that the test opens and closes.
 */
function recoveringPage(checkAnswers) {
    const clock = installFakeClock();
    const state = createPageState(false);
    const calls = [];
    const socket = { open: false };
    const link = new LinkHealth({ onChange: (linkState) => state.set('linkState', linkState), send: () => true, timers: globalThis, now: clock.now });
    const connection = {
        isOpen: () => socket.open,
        connect: () => calls.push(['connect', clock.now()]),
        reconnect: () => {
            calls.push(['reconnect', clock.now()]);
            socket.open = false;
            link.socketGone();
        },
    };
    const requests = {
        fetchWithTimeout: async () => {
            calls.push(['check', clock.now()]);
            return checkAnswers.shift() ? { ok: true, json: async () => ({ ok: true, activeConnection: 'wifi' }) } : null;
        },
    };
    const connectionMode = { connectionModeVersion: 0, applyConnectionStateReply: () => {} };
    const availability = new BridgeAvailability({ state, requests, connection, connectionMode });

    return {
        state,
        link,
        calls,
        availability,
        open: () => {
            socket.open = true;
            link.socketOpened();
        },
        heartbeat: () => link.heartbeat({ type: 'heartbeat', sentAt: 1, heardAgo: 0, late: false }),
        /** Moves the clock on in small steps, letting each check's answer be read on the way. */
        advance: async (milliseconds) => {
            for (let step = 0; step < milliseconds; step += 100) {
                clock.advance(100);
                for (let turn = 0; turn < 5; ++turn)
                    await Promise.resolve();
            }
        },
        uninstall: clock.uninstall,
    };
}

test('a stalled page checks for the program every second, drops its socket once it answers, and stays covered until the new socket is live', async () => {
    const page = recoveringPage([false, false, true]);

    try {
        page.open();
        page.heartbeat();
        await page.advance(1500);
        assert.equal(page.state.get('linkCover'), 'stalled');

        await page.advance(3500);
        assert.deepEqual(page.calls, [['check', 2500], ['check', 3500], ['check', 4500], ['reconnect', 4500]]);
        assert.equal(page.state.get('linkCover'), 'connecting', 'covered while the new socket connects');

        page.open();
        await page.advance(2000);
        assert.equal(page.state.get('linkCover'), 'connecting', 'covered until the new socket brings a heartbeat');
        page.heartbeat();
        assert.equal(page.state.get('linkCover'), null);

        for (let heartbeat = 0; heartbeat < 10; ++heartbeat) {
            await page.advance(500);
            page.heartbeat();
        }

        assert.equal(page.calls.length, 4, 'no more checks once live');
    } finally {
        page.uninstall();
    }
});

test('a check that succeeds while the link is live keeps its socket', async () => {
    const page = recoveringPage([true]);

    try {
        page.open();
        page.heartbeat();
        await page.availability.checkBridgeAvailability();
        assert.deepEqual(page.calls, [['check', 0], ['connect', 0]]);
        assert.equal(page.state.get('linkState'), 'live');
    } finally {
        page.uninstall();
    }
});

test('a page shown again keeps a socket on which the program is heard, and replaces any other', () => {
    const cases = [
        { what: 'live, heard 1.4 s ago', steps: ['open', 'heartbeat', 'wait 1400'], reconnects: 0 },
        // A hidden page's timers may stand still: the time since the program was heard decides.
        { what: 'live by its timers, but not heard for 1.5 s', steps: ['open', 'heartbeat', 'frozen 1500'], reconnects: 1 },
        { what: 'stalled', steps: ['open', 'heartbeat', 'wait 2000'], reconnects: 1 },
        { what: 'a socket without its first heartbeat', steps: ['open'], reconnects: 1 },
        { what: 'no socket', steps: [], reconnects: 1 },
    ];
    const clock = installFakeClock();

    try {
        for (const { what, steps, reconnects } of cases) {
            let frozenFor = 0;
            const link = new LinkHealth({ onChange: () => {}, send: () => true, timers: globalThis, now: () => clock.now() + frozenFor });
            const calls = [];
            const connection = { resume: () => {}, reconnect: () => calls.push('reconnect'), isIdle: () => false, connect: () => calls.push('connect') };
            const lifecycle = new PageLifecycle({
                state: createPageState(false), connection, link, requests: {}, configurationClient: {}, settings: { refreshFeedbackState: () => {} },
                connectionMode: {}, availability: { checkBridgeAvailability: () => {} }, udpPath: {}, releaseControls: () => {},
            });

            for (const step of steps) {
                const [word, amount] = step.split(' ');

                if (word === 'open')
                    link.socketOpened();
                else if (word === 'heartbeat')
                    link.heartbeat({ type: 'heartbeat', sentAt: 1, heardAgo: 0, late: false });
                else if (word === 'wait')
                    clock.advance(Number(amount));
                else if (word === 'frozen')
                    frozenFor = Number(amount);
            }

            lifecycle.handleVisibleAgain();
            lifecycle.stopPolling();
            link.socketGone();
            assert.equal(calls.filter((call) => call === 'reconnect').length, reconnects, what);
        }
    } finally {
        clock.uninstall();
    }
});
