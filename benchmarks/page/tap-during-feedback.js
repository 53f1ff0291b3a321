'use strict';

// A tap on the page while the arranger's feedback pours in: the time from the touch to the
// note-on leaving the page (handed to its WebSocket), with three pages open on the program (three
// phones, each a browser context of its own, 844x390 with touch), during bursts of 0, 73, 300 and
// 2,000 feedback pushes. A burst is that many note lines written at once into the arranger's
// virtual MIDI input, each changing one control's value, so that the program pushes each to every
// page. The tap on Intro 1 (a lower-section pad, which sounds at once) on the first page is made
// as soon as the burst's last push has come out of the program (--tap-at first: its first push),
// as seen by a plain WebSocket reader of the benchmark's own, a fourth session: the moment when
// the pages have the most of the burst still to take.
//
// The touch enters as the browser's input event and is timed by its own time stamp (when the
// browser took it, however long it then waited); the send is timed where the page hands the
// command to its socket. Both are read on the page's clock. A touch comes through the DevTools
// protocol as the page tests make them, and the browser holds such a touch until the page has
// drawn its next frame; --input mouse presses the mouse instead, which the browser hands to the
// page at once, as it hands over a phone's touch. Beside the delay: the part of it spent in the
// page (from the touch reaching the page's first listener to the send), how many pushes the page
// had taken when the touch reached it, and the time the page's own handler of its socket's
// messages takes per message over the bursts.
//
// Runs the program built with virtual MIDI ports, in Release, inside an isolated network
// namespace, from the top of the tree:
//
//     cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
//     cmake --build build-bench -j4 --target corvanta_fake_midi_program
//     (cd tests/web && npm ci)
//     sudo CORVANTA_FAKE_MIDI_PROGRAM=$PWD/build-bench/tests/corvanta_fake_midi_program \
//         tests/support/run-isolated.sh node benchmarks/page/tap-during-feedback.js \
//         [--rounds 15] [--input touch|mouse] [--tap-at last|first] [--page-source DIR]
//
// --page-source serves the page's scripts and style sheet bundled from another tree's
// src/web/client (with Debian's esbuild, as the build bundles them) in place of the program's
// own: the page of another commit against the same program. The document itself still comes
// from the program, since the browser lets only a document it loaded from there open the
// program's socket.

const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const support = path.join(__dirname, '..', '..', 'tests', 'web', 'support');
const { launchBrowser, openPage, waitUntil, waitForPageSocket } = require(path.join(support, 'browser-harness'));
const { Program, programPort, withArrangerPorts } = require(path.join(support, 'program-under-test'));
const { touchScreen, controlCentre } = require(path.join(support, 'touch-input'));

const burstSizes = [0, 73, 300, 2000];
const tappedPad = 'control-43';

function option(name, fallback) {
    const index = process.argv.indexOf(name);
    return index >= 0 ? process.argv[index + 1] : fallback;
}

/** Bundles the scripts and style sheet of a src/web/client folder as the build does; gives them by URL path. */
function bundlePage(sourceFolder) {
    const output = fs.mkdtempSync(path.join(os.tmpdir(), 'corvanta-page-bundle-'));
    const served = new Map();

    for (const file of JSON.parse(fs.readFileSync(path.join(sourceFolder, 'served-files.json'), 'utf8')).files) {
        if (!/\.(js|css)$/.test(file.source))
            continue;

        const target = path.join(output, file.source);
        const format = file.source.endsWith('.js') ? ['--format=iife'] : [];
        execFileSync('esbuild', [file.source, '--bundle', ...format, '--charset=utf8', '--log-level=warning', '--outfile=' + target], { cwd: sourceFolder });
        served.set(file.path, { body: fs.readFileSync(target), contentType: file.type });
    }

    fs.rmSync(output, { recursive: true, force: true });
    return served;
}

/** A plain WebSocket session on the program that calls onText with each text frame as it arrives; resolves once open. */
function readProgramPushes(onText) {
    return new Promise((resolve, reject) => {
        const socket = net.connect(programPort, '127.0.0.1');
        let buffer = Buffer.alloc(0);
        let open = false;

        socket.once('error', reject);
        socket.on('connect', () => socket.write(['GET /ws HTTP/1.1', `Host: 127.0.0.1:${programPort}`, 'Upgrade: websocket', 'Connection: Upgrade',
                                                 'Sec-WebSocket-Key: ' + crypto.randomBytes(16).toString('base64'), 'Sec-WebSocket-Version: 13', '', ''].join('\r\n')));
        socket.on('data', (chunk) => {
            buffer = Buffer.concat([buffer, chunk]);

            if (!open) {
                const headerEnd = buffer.indexOf('\r\n\r\n');

                if (headerEnd < 0)
                    return;

                open = true;
                buffer = buffer.subarray(headerEnd + 4);
                resolve(socket);
            }

            // The program's frames are unmasked and never longer than 64 KiB.
            for (;;) {
                const shortLength = buffer.length >= 2 ? buffer[1] & 0x7f : 0;
                const offset = shortLength === 126 ? 4 : 2;
                const length = shortLength === 126 && buffer.length >= 4 ? buffer.readUInt16BE(2) : shortLength;

                if (buffer.length < 2 || buffer.length < offset + length)
                    return;
                if ((buffer[0] & 0x0f) === 1)
                    onText(buffer.toString('utf8', offset, offset + length));

                buffer = buffer.subarray(offset + length);
            }
        });
    });
}

/**
 * Runs in each page before its scripts: the touch's time stamp, when each note-on leaves, and the
 * time the page's own handler of its socket's messages takes (the clock's steps are coarse, but
 * their sum over a burst is not).
 */
function stampTaps() {
    const taps = { touchedAt: [], reachedAt: [], pushesBeforeTouch: [], sentAt: [], handled: 0, handlingMs: 0 };
    window.__taps = taps;

    window.addEventListener('pointerdown', (event) => {
        taps.touchedAt.push(event.timeStamp);
        taps.reachedAt.push(performance.now());
        taps.pushesBeforeTouch.push(window.__pageTraffic.received);
    }, true);

    const PageSocket = window.WebSocket;
    window.WebSocket = class extends PageSocket {
        set onmessage(handler) {
            super.onmessage = (event) => {
                const start = performance.now();
                handler(event);
                taps.handlingMs += performance.now() - start;
                ++taps.handled;
            };
        }

        send(data) {
            if (typeof data === 'string' && data.includes('"pressed":true'))
                taps.sentAt.push(performance.now());
            return super.send(data);
        }
    };
}

/** The notes that colour exactly one control each, read from the page: [{ channel, note }]. */
function singleControlNotes(page) {
    return page.evaluate(() => {
        const byNote = new Map();
        const add = (channel, note) => {
            const key = channel + ':' + note;
            byNote.set(key, { channel, note, controls: (byNote.has(key) ? byNote.get(key).controls : 0) + 1 });
        };

        for (const control of document.querySelectorAll('[data-control-id]')) {
            const { midiChannel, messageNumber, pressNoteNumber } = control.controlConfiguration;

            if (control.getAttribute('data-message-type') === 'note')
                add(midiChannel, messageNumber);
            else if (!control.classList.contains('fader'))
                add(midiChannel, pressNoteNumber);
        }

        return Array.from(byNote.values()).filter((entry) => entry.controls === 1);
    });
}

/** Note lines that each change the value of one control: the notes in turn, each with the next velocity. */
function burstLines(notes, count, velocities) {
    const hex = (value) => value.toString(16).toUpperCase().padStart(2, '0');
    const lines = [];

    for (let index = 0; index < count; ++index) {
        const { channel, note } = notes[index % notes.length];
        const key = channel + ':' + note;
        const velocity = (velocities.get(key) || 0) % 127 + 1;
        velocities.set(key, velocity);
        lines.push(`${hex(0x90 | (channel - 1))} ${hex(note)} ${hex(velocity)}`);
    }

    return lines;
}

/** Until no page has received anything for 300 ms: the last burst is over everywhere. */
async function settle(pages) {
    let last = '';
    let quietSince = Date.now();

    while (Date.now() - quietSince < 300) {
        const now = JSON.stringify(await Promise.all(pages.map((page) => page.evaluate(() => window.__pageTraffic.received))));

        if (now !== last) {
            last = now;
            quietSince = Date.now();
        }

        await new Promise((resolve) => setTimeout(resolve, 25));
    }
}

function percentile(sorted, fraction) {
    return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}

async function main() {
    const rounds = Number(option('--rounds', 15));
    const input = option('--input', 'touch');
    const tapAt = option('--tap-at', 'last');
    const pageSource = option('--page-source', null);
    const served = pageSource === null ? null : bundlePage(path.resolve(pageSource));
    const program = await new Program(withArrangerPorts).start();
    const browser = await launchBrowser();

    try {
        const sessions = [];

        for (let index = 0; index < 3; ++index) {
            sessions.push(await openPage(browser, { port: programPort }, {
                viewport: { width: 844, height: 390 },
                hasTouch: true,
                initScript: stampTaps,
                beforeLoad: served === null ? undefined : (page) => page.route(`http://127.0.0.1:${programPort}/**`, (route) => {
                    const file = served.get(new URL(route.request().url()).pathname);
                    return file === undefined ? route.continue() : route.fulfill({ body: file.body, contentType: file.contentType });
                }),
            }));
        }

        const pages = sessions.map((session) => session.page);
        await Promise.all(pages.map((page) => waitForPageSocket(page)));

        const tapped = pages[0];
        const screen = await touchScreen(sessions[0].context, tapped);
        const pad = await controlCentre(tapped, tappedPad);
        const notes = await singleControlNotes(tapped);
        const velocities = new Map();
        const results = [];
        let onPush = () => {};
        const reader = await readProgramPushes((text) => {
            if (text.includes('"midi-feedback-changed"'))
                onPush();
        });
        // Resolves when the reader has seen count more pushes.
        const pushesOut = (count) => new Promise((resolve) => {
            let seen = 0;
            onPush = () => {
                if (++seen === count)
                    resolve();
            };
        });

        for (const size of burstSizes) {
            const delays = [];
            const pageDelays = [];
            const pushesBeforeTouch = [];
            let handled = 0;
            let handlingMs = 0;

            for (let round = 0; round < rounds; ++round) {
                await settle(pages);
                const before = await tapped.evaluate(() => ({ received: window.__pageTraffic.received, taps: window.__taps.sentAt.length,
                                                              handled: window.__taps.handled, handlingMs: window.__taps.handlingMs }));

                if (size > 0) {
                    const tapMoment = pushesOut(tapAt === 'first' ? 1 : size);
                    await program.sendFromArranger(burstLines(notes, size, velocities).join('\n'));
                    await tapMoment;
                }

                if (input === 'mouse') {
                    await tapped.mouse.move(pad.x, pad.y);
                    await tapped.mouse.down();
                    await tapped.mouse.up();
                } else {
                    await screen.start({ x: pad.x, y: pad.y, id: 1 });
                    await screen.end();
                }
                await waitUntil(() => tapped.evaluate((count) => window.__taps.sentAt.length > count, before.taps), 'the tap to leave the page');
                await waitUntil(() => tapped.evaluate((count) => window.__pageTraffic.received >= count, before.received + size), 'the whole burst', 30000);

                const tap = await tapped.evaluate(() => ({ touchedAt: window.__taps.touchedAt.at(-1), reachedAt: window.__taps.reachedAt.at(-1), sentAt: window.__taps.sentAt.at(-1), pushes: window.__taps.pushesBeforeTouch.at(-1),
                                                           handled: window.__taps.handled, handlingMs: window.__taps.handlingMs }));
                delays.push(tap.sentAt - tap.touchedAt);
                pageDelays.push(tap.sentAt - tap.reachedAt);
                pushesBeforeTouch.push(tap.pushes - before.received);
                handled += tap.handled - before.handled;
                handlingMs += tap.handlingMs - before.handlingMs;
            }

            delays.sort((a, b) => a - b);
            pageDelays.sort((a, b) => a - b);
            pushesBeforeTouch.sort((a, b) => a - b);
            results.push({ size, median: percentile(delays, 0.5), p90: percentile(delays, 0.9), max: delays.at(-1), min: delays[0],
                           pushesBeforeTouch: percentile(pushesBeforeTouch, 0.5), inPage: percentile(pageDelays, 0.5), inPageMax: pageDelays.at(-1), handlingUs: handled === 0 ? 0 : handlingMs * 1000 / handled });
        }

        reader.destroy();
        console.log(`page: ${pageSource === null ? 'as the program serves it' : pageSource}; ${rounds} taps a burst size; 1-minute load ${os.loadavg()[0].toFixed(1)}`);
        console.log('| pushes in the burst | touch to send: min | median | p90 | max | in the page: median | max | pushes the page had taken before the touch (median) | the page\'s handler per message |');
        console.log('|---|---|---|---|---|---|---|---|---|');

        for (const { size, min, median, p90, max, inPage, inPageMax, pushesBeforeTouch, handlingUs } of results)
            console.log(`| ${size} | ${min.toFixed(1)} ms | ${median.toFixed(1)} ms | ${p90.toFixed(1)} ms | ${max.toFixed(1)} ms | ${inPage.toFixed(2)} ms | ${inPageMax.toFixed(2)} ms | ${pushesBeforeTouch} | ${size === 0 ? '-' : handlingUs.toFixed(0) + ' µs'} |`);
    } finally {
        await browser.close();
        await program.stop();
        program.remove();
    }
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
