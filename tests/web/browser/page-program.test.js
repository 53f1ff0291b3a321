// The page against the real program: the build with virtual MIDI ports, so that a press can be
// read from the arranger's output port and feedback written into its input. Runs inside an
// isolated network namespace with a HOME of its own; each test starts the program afresh.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { launchBrowser, openPage, waitUntil, connectionErrorPatterns, centreOf, pressAndRelease } = require('../support/browser-harness');

const programPort = 47111;

function findVirtualMidiProgram() {
    if (process.env.CORVANTA_FAKE_MIDI_PROGRAM)
        return process.env.CORVANTA_FAKE_MIDI_PROGRAM;

    // It is built beside the tests: climb from the program to the build folder.
    let folder = path.dirname(process.env.CORVANTA_PROGRAM || '');
    while (folder !== path.dirname(folder)) {
        if (fs.existsSync(path.join(folder, 'CMakeCache.txt')))
            return path.join(folder, 'tests', 'corvanta_fake_midi_program');
        folder = path.dirname(folder);
    }
    throw new Error('Set CORVANTA_FAKE_MIDI_PROGRAM or CORVANTA_PROGRAM to find the program with virtual MIDI ports.');
}

/** The program with a fresh HOME, the virtual device "arranger", and the given stored settings. */
class Program {
    constructor(settings = {}) {
        this.home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvanta-page-home-'));
        this.ports = path.join(this.home, 'fake-midi');
        fs.mkdirSync(this.ports);
        fs.writeFileSync(path.join(this.ports, 'arranger.present'), '');

        const folder = path.join(this.home, '.config', 'Halvorn Sonic', 'Corvanta');
        fs.mkdirSync(folder, { recursive: true });
        const values = Object.entries(settings).map(([name, value]) => `  <VALUE name="${name}" val="${value}"/>`).join('\n');
        fs.writeFileSync(path.join(folder, 'Corvanta.settings'), `<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n${values}\n</PROPERTIES>\n`);
    }

    async start() {
        this.process = spawn(findVirtualMidiProgram(), [], { env: Object.assign({}, process.env, { HOME: this.home }), stdio: 'ignore' });
        this.exited = new Promise((resolve) => this.process.once('exit', resolve));

        await waitUntil(async () => {
            try {
                return (await fetch(`http://127.0.0.1:${programPort}/api/connection-state`)).ok;
            } catch {
                return false;
            }
        }, 'the program to serve its page');
        return this;
    }

    async stop() {
        if (this.process && this.process.exitCode === null && this.process.signalCode === null) {
            this.process.kill('SIGTERM');
            await this.exited;
        }
    }

    outputLog() {
        const file = path.join(this.ports, 'arranger.out.log');
        return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
    }

    /** One line of hex bytes into the arranger's input, as the arranger would send it. */
    async sendFromArranger(line) {
        const pipe = path.join(this.ports, 'arranger.in');
        let handle = null;

        // Opening for writing without a reader fails at once; the program holds its end open.
        await waitUntil(() => {
            try {
                handle = fs.openSync(pipe, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
                return true;
            } catch {
                return false;
            }
        }, 'the arranger input to be open');

        fs.writeSync(handle, line + '\n');
        fs.closeSync(handle);
    }

    remove() {
        fs.rmSync(this.home, { recursive: true, force: true });
    }
}

const withArrangerPorts = { midiInputDeviceIdentifier: 'arranger', midiOutputDeviceIdentifier: 'arranger' };

let browser = null;

test.before(async () => {
    browser = await launchBrowser();
});

test.after(async () => {
    if (browser)
        await browser.close();
});

async function withProgram(settings, options, body) {
    const program = await new Program(settings).start();
    let session = null;

    try {
        session = await openPage(browser, { port: programPort }, options);
        await body(Object.assign({ program }, session));
        session.assertNoUnexpectedErrors(options.allowedErrors || []);
    } finally {
        if (session)
            await session.close();
        await program.stop();
        program.remove();
    }
}

const hex = (value) => value.toString(16).toUpperCase().padStart(2, '0');

test('the page loads from the program without errors and shows the 73 controls with their factory names', async () => {
    await withProgram({}, {}, async ({ page }) => {
        const shown = await page.evaluate(() => {
            const label = (id) => {
                const control = document.querySelector(`[data-control-id="${id}"]`);
                return (control.querySelector('.fader-cap') || control.querySelector('strong') || control).textContent;
            };
            return {
                count: document.querySelectorAll('.user-button, .control-button, .knob, .fader, .tempo-bar').length,
                left: label('control-5'),
                master: label('cc-control-15'),
                tempoPressNote: document.getElementById('tempo-bar').controlConfiguration.pressNoteNumber,
            };
        });

        assert.deepEqual(shown, { count: 73, left: 'Left', master: 'Master', tempoPressNote: 110 });
    });
});

test('a press reaches the arranger as the note of its mapping, on and off', async () => {
    await withProgram(withArrangerPorts, {}, async ({ page, program }) => {
        const mapping = await page.evaluate(() => document.querySelector('[data-control-id="control-33"]').controlConfiguration);
        await pressAndRelease(page, '[data-control-id="control-33"]');

        const channelBits = mapping.midiChannel - 1;
        const expected = `${hex(0x90 | channelBits)} ${hex(mapping.messageNumber)} 7F\n${hex(0x80 | channelBits)} ${hex(mapping.messageNumber)} 00\n`;
        await waitUntil(() => program.outputLog() === expected, 'the note on and off at the output');
    });
});

test('an error reply of the program shows "MIDI output unavailable"', async () => {
    // No MIDI output is chosen: the program answers the press with the reason.
    await withProgram({}, {}, async ({ page }) => {
        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => page.evaluate(() => document.getElementById('settings-toast').textContent === 'MIDI output unavailable'),
                        'the error toast');
        assert.equal(await page.evaluate(() => document.getElementById('settings-toast').hidden), false);
    });
});

test('feedback from the arranger is pushed to an open page and polled by one that opens later, in the same colour', async () => {
    await withProgram(withArrangerPorts, {}, async ({ page, program }) => {
        const look = (target) => target.evaluate(() => {
            const control = document.querySelector('[data-control-id="control-1"]');
            return { hasFeedback: control.classList.contains('has-feedback'), colour: control.style.getPropertyValue('--feedback-colour') };
        });

        // control-1 is note 40 on channel 1; velocity 22 at full intensity is yellow.
        await program.sendFromArranger('90 28 16');
        await waitUntil(async () => (await look(page)).hasFeedback, 'the pushed feedback');
        assert.deepEqual(await look(page), { hasFeedback: true, colour: 'rgb(235, 233, 0)' });

        const later = await openPage(browser, { port: programPort });

        try {
            await waitUntil(async () => (await look(later.page)).hasFeedback, 'the polled feedback');
            assert.deepEqual(await look(later.page), { hasFeedback: true, colour: 'rgb(235, 233, 0)' });
            later.assertNoUnexpectedErrors();
        } finally {
            await later.close();
        }

        await program.sendFromArranger('80 28 00');
        await waitUntil(async () => !(await look(page)).hasFeedback, 'the note-off to clear the colour');
    });
});

test('with the program quit, the unavailable overlay appears after the third failed check', async () => {
    await withProgram({}, { allowedErrors: connectionErrorPatterns }, async ({ page, program }) => {
        const overlayShown = () => page.evaluate(() => !document.getElementById('bridge-unavailable-overlay').hidden);
        assert.equal(await overlayShown(), false);

        await program.stop();
        await waitUntil(overlayShown, 'the unavailable overlay');
        assert.deepEqual(await page.evaluate(() => document.getElementById('bridge-unavailable-overlay').innerText.split('\n').filter(Boolean)),
                         ['Corvanta unavailable', 'Start Corvanta on your computer.']);
    });
});
