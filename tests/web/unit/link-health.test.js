// The link's health: a page plays only over a socket on which the program is heard and has been
// heard to hear the page since the link last stopped being live, in time; it covers itself and
// sends nothing new otherwise, finds its way back once the program answers again, and its faders
// catch up with whatever the program has not played. Timed tables on a fake clock; the sender's
// log holds what left the page.

import test from 'node:test';
import assert from 'node:assert/strict';

import { BridgeAvailability } from '../../../src/web/client/connection/bridge-availability.js';
import { LinkHealth } from '../../../src/web/client/connection/link-health.js';
import { createPageState } from '../../../src/web/client/state/create-page-state.js';
import { LinkCover } from '../../../src/web/client/ui/link-cover.js';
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
        wallNow: timers.now,
    });
    return { link, timers, changes, sent };
}

/**
 * Runs steps on a link watch: "opening" (a new socket asked for), "open" (it opened), "gone"
 * (it closed or the page dropped it), "frame", "heartbeat" with optional "heardAgo=<ms>", "late"
 * and "heardAt=<ms>" (it names the newest of the page's heartbeats sent by then; by default
 * every one sent before it came: a link without delay), "wait <ms>".
 */
function runLink(steps) {
    const watch = watchLink();

    for (const step of steps) {
        const [word, ...rest] = step.split(' ');

        if (word === 'opening')
            watch.link.socketOpening();
        else if (word === 'open')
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
            const heardAt = valueOf('heardAt', watch.timers.now());
            const heardBeat = watch.sent.filter((beat) => beat.at <= heardAt).length;
            watch.link.heartbeat({ type: 'heartbeat', sentAt: watch.timers.now(), heardAgo: valueOf('heardAgo', 0), late: rest.includes('late'), heardBeat, refused: 0 });
        }
    }

    return watch.changes;
}

test('the link is live once the program is heard to hear the page since the link last stopped being live, and stalled, slow or connecting at each edge', () => {
    const heartbeats = (count) => Array.from({ length: count }, () => ['wait 500', 'heartbeat']).flat();
    // Both ways stalled from 500 ms to 3500 ms: the program's heartbeats of the stall come in a
    // bunch, naming what it had of the page when each was sent, and saying how long ago that was.
    const heldBack = (heardAgos, extra = '') => heardAgos.map((heardAgo) => `heartbeat heardAt=500 heardAgo=${heardAgo} ${extra}`.trim());
    const cases = [
        { what: 'a new socket plays at its first heartbeat, not at an earlier frame',
          steps: ['open', 'wait 300', 'frame', 'wait 200', 'heartbeat'], expected: [['live', 500]] },
        { what: 'a new socket that brings nothing after it opened is stalled 1.5 s later',
          steps: ['open', 'wait 5000'], expected: [['stalled', 1500]] },
        { what: 'so is one that brought a frame but no heartbeat', steps: ['open', 'frame', 'wait 5000'], expected: [['stalled', 1500]] },
        { what: 'and one that does not even open', steps: ['opening', 'wait 2000', 'open', 'heartbeat'], expected: [['stalled', 1500], ['connecting', 2000], ['live', 2000]] },
        { what: 'a new socket\'s first heartbeat that a stall after the upgrade held back decides nothing',
          steps: ['open', 'wait 2000', 'heartbeat heardAt=0', 'wait 100', 'heartbeat'], expected: [['stalled', 1500], ['live', 2100]] },
        { what: 'heartbeats twice a second for a minute', steps: ['open', 'heartbeat'].concat(heartbeats(120)), expected: [['live', 0]] },
        { what: 'a heartbeat held back by a second', steps: ['open', 'heartbeat', 'wait 1490', 'heartbeat', 'wait 500', 'heartbeat'], expected: [['live', 0]] },
        { what: 'nothing from the program for 1.5 s: a frame after it is no heartbeat',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat', 'wait 6000', 'frame', 'wait 100', 'heartbeat'], expected: [['live', 0], ['stalled', 2000], ['live', 6600]] },
        { what: 'the program stopped hearing the page, though its heartbeats come',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat heardAgo=1499', 'wait 500', 'heartbeat heardAgo=1500', 'wait 500', 'heartbeat heardAgo=2000 heardAt=1000',
                  'wait 500', 'heartbeat heardAgo=20'],
          expected: [['live', 0], ['stalled', 1000], ['live', 2000]] },
        { what: 'a stall both ways, the held-back heartbeats first: they say the program heard the page lately, and decide nothing',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat', 'wait 3000', ...heldBack([500, 1000, 1500, 2000, 2500]), 'wait 100', 'heartbeat heardAgo=40'],
          expected: [['live', 0], ['stalled', 2000], ['live', 3600]] },
        { what: 'the program\'s direction back 1.2 s before the page\'s: nothing counts until a heartbeat names what the page sent after the stall',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat', 'wait 3000', ...heldBack([500, 1000, 1500, 2000, 2500]),
                  'wait 500', 'heartbeat heardAt=500 heardAgo=3500', 'wait 500', 'heartbeat heardAt=500 heardAgo=4000', 'wait 200', 'heartbeat heardAgo=40'],
          expected: [['live', 0], ['stalled', 2000], ['live', 4700]] },
        { what: 'held-back heartbeats that say late decide nothing',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat', 'wait 3000', ...heldBack([500, 1000], 'late'), 'wait 100', 'heartbeat'],
          expected: [['live', 0], ['stalled', 2000], ['live', 3600]] },
        { what: 'nor do held-back heartbeats that say in time end the cover of a slow link',
          steps: ['open', 'heartbeat', 'wait 500', 'heartbeat late', 'wait 300', 'heartbeat heardAt=0', 'wait 500', 'heartbeat late', 'wait 500', 'heartbeat'],
          expected: [['live', 0], ['slow', 500], ['live', 1800]] },
        { what: 'heartbeats that keep their time while the program does not hear the page',
          steps: ['open', 'heartbeat', 'wait 1200', 'heartbeat heardAgo=700', 'wait 500', 'heartbeat heardAgo=1500'],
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
          steps: ['open', 'heartbeat', 'wait 100', 'gone', 'open', 'frame', 'wait 1000', 'heartbeat'],
          expected: [['live', 0], ['connecting', 100], ['live', 1100]] },
        { what: 'no silence is counted on a socket the page has let go',
          steps: ['open', 'heartbeat', 'wait 100', 'gone', 'wait 5000'], expected: [['live', 0], ['connecting', 100]] },
    ];

    for (const { what, steps, expected } of cases)
        assert.deepEqual(runLink(steps), expected, what);
});

test('the page answers each heartbeat at once and sends its own while none comes for 500 ms, each numbered on its socket', () => {
    const { link, timers, sent } = watchLink();
    link.socketOpened();
    timers.advance(100);
    link.heartbeat({ type: 'heartbeat', sentAt: 77, heardAgo: 0, late: false, heardBeat: 0 });
    timers.advance(1600);
    link.heartbeat({ type: 'heartbeat', sentAt: 90, heardAgo: 0, late: false, heardBeat: 3 });
    timers.advance(300);
    link.socketGone();
    timers.advance(2000);
    link.socketOpened();
    timers.advance(500);

    assert.deepEqual(sent, [
        { action: 'heartbeat', madeAt: 100, heartbeatSentAt: 77, beat: 1, at: 100 },
        { action: 'heartbeat', madeAt: 600, beat: 2, at: 600 },
        { action: 'heartbeat', madeAt: 1100, beat: 3, at: 1100 },
        { action: 'heartbeat', madeAt: 1600, beat: 4, at: 1600 },
        { action: 'heartbeat', madeAt: 1700, heartbeatSentAt: 90, beat: 5, at: 1700 },
        { action: 'heartbeat', madeAt: 4500, beat: 1, at: 4500 },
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

test('a connecting cover over an uncovered surface is unseen and unsaid for 150 ms; any other change of cover shows the new one at once', () => {
    // What the cover shows after each step: nothing (hidden), see-through without a word
    // (pending), or its title, which the alert announces as it is set.
    const cases = [
        { what: 'a socket that takes long to connect', steps: ['connecting', 'wait 149', 'wait 1'], shown: ['pending', 'pending', 'Connecting…'] },
        { what: 'a socket live at once', steps: ['connecting', 'wait 100', 'live', 'wait 500'], shown: ['pending', 'pending', 'hidden', 'hidden'] },
        { what: 'a stall that turns into connecting', steps: ['stalled', 'connecting', 'wait 1'], shown: ['Network stalled', 'Connecting…', 'Connecting…'] },
        { what: 'a connecting cover that turns into a stall before it showed', steps: ['connecting', 'wait 50', 'stalled', 'wait 500'],
          shown: ['pending', 'pending', 'Network stalled', 'Network stalled'] },
        { what: 'unavailable, then connecting again', steps: ['unavailable', 'connecting'], shown: ['Corvanta unavailable', 'Connecting…'] },
    ];

    for (const { what, steps, shown } of cases) {
        const timers = createFakeClock();
        const state = createPageState(false);
        state.update({ linkState: 'live' });
        const attributes = new Map();
        const overlay = {
            hidden: true,
            hasAttribute: (name) => attributes.has(name),
            setAttribute: (name, value) => attributes.set(name, value),
            removeAttribute: (name) => attributes.delete(name),
        };
        const title = { textContent: '' };
        new LinkCover({ state, overlay, title, detail: { textContent: '' }, inertTargets: [], timers });
        const seen = [];

        for (const step of steps) {
            const [word, amount] = step.split(' ');

            if (word === 'wait')
                timers.advance(Number(amount));
            else if (word === 'unavailable')
                state.set('bridgeUnavailable', true);
            else
                state.update({ bridgeUnavailable: false, linkState: word });

            seen.push(overlay.hidden ? 'hidden' : overlay.hasAttribute('data-link-cover-pending') ? (title.textContent === '' ? 'pending' : 'pending with words') : title.textContent);
        }

        assert.deepEqual(seen, shown, what);
    }
});

/** A page that plays one pad, two faders, a knob and the tempo bar on a fake clock while its link changes. */
function playingPage({ hosted = false } = {}) {
    const log = [];
    const { timers, state, socket, sender } = createSendingPage({ hosted, record: (transport, message) => log.push([transport, message]) });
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
        beat: socket.beat,
        heard: socket.heard,
        drop: () => socket.gone(true),
        open: () => socket.opened(),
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

test('a fader\'s newest value that the program has not played goes out again whenever the link is live, and one it played never does', () => {
    // Each case: steps on the clock, the socket ("beat": the page's heartbeat; "heard" and
    // "heard refused=<n>": the program's heartbeat naming it, with its count of the page's
    // commands refused as late; "drop", "open") and the link's state; then every value the
    // page's faders sent, with when it was made.
    const cases = [
        { what: 'a value played before the stall is not sent again',
          steps: ['move 10', 'flush', 'beat', 'heard', 'wait 1000', 'stalled', 'wait 1000', 'live'], expected: [[10, 1000]] },
        { what: 'a value the program received too late, refused: sent again once the link is live, its last value only',
          steps: ['move 10', 'move 40', 'flush', 'beat', 'stalled', 'wait 3000', 'heard refused=1', 'live'], expected: [[40, 1000], [40, 4000]] },
        { what: 'a value on a socket the page dropped', steps: ['move 10', 'slide 90', 'flush', 'stalled', 'drop', 'wait 1000', 'open', 'live'],
          expected: [[10, 1000], [90, 1000], [10, 2000], [90, 2000]] },
        { what: 'a value still on its way when the link is live again waits for its receipt, then goes again at once if refused',
          steps: ['move 10', 'flush', 'beat', 'stalled', 'wait 1000', 'live', 'wait 1000', 'heard refused=1'], expected: [[10, 1000], [10, 3000]] },
        { what: 'a catch-up refused in turn (the program\'s direction came back before the page\'s) goes again',
          steps: ['move 10', 'flush', 'stalled', 'drop', 'open', 'live', 'beat', 'stalled', 'wait 2500', 'heard refused=1', 'live', 'wait 500', 'beat', 'heard refused=1'],
          expected: [[10, 1000], [10, 1000], [10, 3500]] },
        { what: 'a catch-up held by a second stall goes again after it', steps: ['move 10', 'flush', 'stalled', 'drop', 'open', 'live', 'stalled', 'wait 1000', 'drop', 'open', 'live'],
          expected: [[10, 1000], [10, 1000], [10, 2000]] },
        { what: 'a value received while another command was refused counts as not played',
          steps: ['move 10', 'flush', 'beat', 'stalled', 'heard refused=1', 'wait 1000', 'live'], expected: [[10, 1000], [10, 2000]] },
        { what: 'after a slow link, as after a stall', steps: ['move 10', 'flush', 'beat', 'slow', 'heard refused=1', 'wait 2000', 'live'], expected: [[10, 1000], [10, 3000]] },
        { what: 'knob and tempo steps and notes are not sent again', steps: ['press', 'turn 2', 'step 3', 'flush', 'lift', 'beat', 'stalled', 'heard refused=3', 'live'], expected: [] },
    ];

    for (const { what, steps, expected } of cases) {
        const page = playingPage();

        for (const step of steps) {
            const [word, amount] = step.split(' ');

            if (word === 'wait')
                page.timers.advance(Number(amount));
            else if (['move', 'slide', 'turn', 'step'].includes(word))
                page[word](Number(amount));
            else if (['press', 'lift', 'flush', 'beat', 'drop', 'open'].includes(word))
                page[word]();
            else if (word === 'heard')
                page.heard(amount === undefined ? 0 : Number(amount.split('=')[1]));
            else
                page.state.set('linkState', word);

            // What a step queued (a catch-up) goes at its moment; moves wait for a flush of their own.
            if (!['move', 'slide', 'turn', 'step'].includes(word))
                page.flush();
        }

        assert.deepEqual(page.sent().filter(([, action]) => action === 'cc').map(([, , value, madeAt]) => [value, madeAt]), expected, what);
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
    const link = new LinkHealth({ onChange: (linkState) => state.set('linkState', linkState), send: () => true, timers: globalThis, now: clock.now, wallNow: clock.now });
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
        opening: () => link.socketOpening(),
        open: () => {
            socket.open = true;
            link.socketOpened();
        },
        heartbeat: () => link.heartbeat({ type: 'heartbeat', sentAt: 1, heardAgo: 0, late: false, heardBeat: link.beatsSent }),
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
    // However the socket fell silent: after heartbeats, before its first, or before it even opened.
    const cases = [
        { what: 'after its heartbeats', start: ['open', 'heartbeat'], answers: [false, false, true], calls: [['check', 2500], ['check', 3500], ['check', 4500], ['reconnect', 4500]] },
        { what: 'a socket without a heartbeat', start: ['open'], answers: [true], calls: [['check', 2500], ['reconnect', 2500]] },
        { what: 'a socket that never opened', start: ['opening'], answers: [true], calls: [['check', 2500], ['reconnect', 2500]] },
    ];

    for (const { what, start, answers, calls } of cases) {
        const page = recoveringPage(answers);

        try {
            start.forEach((step) => page[step]());
            await page.advance(1500);
            assert.equal(page.state.get('linkCover'), 'stalled', what);

            await page.advance(3500);
            assert.deepEqual(page.calls, calls, what);
            assert.equal(page.state.get('linkCover'), 'connecting', what + ': covered while the new socket connects');

            page.open();
            await page.advance(1000);
            assert.equal(page.state.get('linkCover'), 'connecting', what + ': covered until the new socket brings a heartbeat');
            page.heartbeat();
            assert.equal(page.state.get('linkCover'), null, what);

            for (let heartbeat = 0; heartbeat < 10; ++heartbeat) {
                await page.advance(500);
                page.heartbeat();
            }

            assert.equal(page.calls.length, calls.length, what + ': no more checks once live');
        } finally {
            page.uninstall();
        }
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
        // A hidden page's timers may stand still, and a sleeping phone's steady clock with them:
        // the time since the program was heard is read from the wall clock.
        { what: 'live by its timers and its steady clock, but not heard for 1.5 s by the wall clock', steps: ['open', 'heartbeat', 'asleep 1500'], reconnects: 1 },
        { what: 'stalled', steps: ['open', 'heartbeat', 'wait 2000'], reconnects: 1 },
        { what: 'a socket without its first heartbeat', steps: ['open'], reconnects: 1 },
        { what: 'no socket', steps: [], reconnects: 1 },
    ];
    const clock = installFakeClock();

    try {
        for (const { what, steps, reconnects } of cases) {
            let sleptFor = 0;
            const link = new LinkHealth({ onChange: () => {}, send: () => true, timers: globalThis, now: clock.now, wallNow: () => clock.now() + sleptFor });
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
                else if (word === 'asleep')
                    sleptFor = Number(amount);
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
