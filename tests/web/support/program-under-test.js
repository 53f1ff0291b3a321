'use strict';

// The program with virtual MIDI ports for page tests that run against the real program: a fresh
// HOME with the virtual device "arranger" and the given stored settings, started and stopped by
// the test, inside the isolated network namespace that every browser test runs in.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { useBrowser, withOpenPage, waitUntil, waitForPageSocket } = require('./browser-harness');

const programPort = 47111;
const udpMidiPort = 47112;

/**
 * A test program built beside the tests: the one the environment variable names, else the file
 * of that name in the tests folder of the build folder that holds the program.
 */
function findBuiltTestProgram(variable, fileName) {
    if (process.env[variable])
        return process.env[variable];

    // Climb from the program to the build folder.
    let folder = path.dirname(process.env.CORVANTA_PROGRAM || '');
    while (folder !== path.dirname(folder)) {
        if (fs.existsSync(path.join(folder, 'CMakeCache.txt')))
            return path.join(folder, 'tests', fileName);
        folder = path.dirname(folder);
    }
    throw new Error(`Set ${variable} or CORVANTA_PROGRAM to find ${fileName}.`);
}

/**
 * The program with a fresh HOME, the virtual device "arranger", and the given stored settings;
 * on loopback, or inside a ProgramHost (support/program-host.js) reached at its address.
 */
class Program {
    constructor(settings = {}, { host = null } = {}) {
        this.host = host;
        this.address = host === null ? '127.0.0.1' : host.address;
        this.home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvanta-page-home-'));
        this.ports = path.join(this.home, 'fake-midi');
        fs.mkdirSync(this.ports);
        fs.writeFileSync(path.join(this.ports, 'arranger.present'), '');

        const folder = path.join(this.home, '.config', 'Halvorn Sonic', 'Corvanta');
        fs.mkdirSync(folder, { recursive: true });
        this.settingsFile = path.join(folder, 'Corvanta.settings');
        const values = Object.entries(settings).map(([name, value]) => `  <VALUE name="${name}" val="${value}"/>`).join('\n');
        fs.writeFileSync(this.settingsFile, `<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n${values}\n</PROPERTIES>\n`);
    }

    /** The values in the program's settings file, by name, as it wrote them. */
    storedSettings() {
        const text = fs.existsSync(this.settingsFile) ? fs.readFileSync(this.settingsFile, 'utf8') : '';
        return Object.fromEntries(Array.from(text.matchAll(/<VALUE name="([^"]*)" val="([^"]*)"/gu), (match) => [match[1], match[2]]));
    }

    async start() {
        const executable = findBuiltTestProgram('CORVANTA_FAKE_MIDI_PROGRAM', 'corvanta_fake_midi_program');
        // "ip netns exec" runs the program in its own place: the process is the program's.
        const { command, args } = this.host === null ? { command: executable, args: [] } : this.host.commandFor(executable);
        this.process = spawn(command, args, { env: Object.assign({}, process.env, { HOME: this.home }), stdio: 'ignore' });
        this.exited = new Promise((resolve) => this.process.once('exit', resolve));

        await waitUntil(async () => {
            try {
                return (await fetch(`${this.origin()}/api/connection-state`)).ok;
            } catch {
                return false;
            }
        }, 'the program to serve its page');
        return this;
    }

    /** Where a browser reaches the program: http://address:port. */
    origin() {
        return `http://${this.address}:${programPort}`;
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

    /** A REST reply of the program as JSON. */
    async getJson(route) {
        return (await fetch(`${this.origin()}${route}`)).json();
    }

    /** Posts a JSON body to a REST route of the program; gives the reply's status and its JSON. */
    async postJson(route, body) {
        const response = await fetch(`${this.origin()}${route}`,
                                     { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
        return { status: response.status, reply: await response.json() };
    }

    remove() {
        fs.rmSync(this.home, { recursive: true, force: true });
    }
}

const withArrangerPorts = { midiInputDeviceIdentifier: 'arranger', midiOutputDeviceIdentifier: 'arranger' };

/** The lines of the arranger's output log for a press of a note mapping: { on, off }. */
function noteLogLines(mapping) {
    const hex = (value) => value.toString(16).toUpperCase().padStart(2, '0');
    const channelBits = mapping.midiChannel - 1;
    return { on: `${hex(0x90 | channelBits)} ${hex(mapping.messageNumber)} 7F\n`, off: `${hex(0x80 | channelBits)} ${hex(mapping.messageNumber)} 00\n` };
}

/**
 * The program started afresh with the stored settings and a page opened on it with the options
 * (openPage's and allowedErrors), once the page's socket is open; body gets the program, the
 * browser (to open more pages) and the session. The program is stopped and its HOME removed after.
 */
async function withProgramPage(browser, settings, options, body) {
    const program = new Program(settings);

    try {
        await program.start();
        await withOpenPage(browser, { port: programPort }, options, async (session) => {
            // A press before the socket is open would send nothing; on a busy machine it opens late.
            await waitForPageSocket(session.page);
            await body(Object.assign({ program, browser }, session));
        });
    } finally {
        await program.stop();
        program.remove();
    }
}

/** Registers one browser for the test file and returns withProgram(settings, options, body): withProgramPage on that browser. */
function useProgramFixture(test) {
    const browser = useBrowser(test);
    return (settings, options, body) => withProgramPage(browser(), settings, options, body);
}

module.exports = { findBuiltTestProgram, Program, programPort, udpMidiPort, withArrangerPorts, noteLogLines, withProgramPage, useProgramFixture };
