'use strict';

// The real program for page tests: the build with virtual MIDI ports, so that a press can be read
// from the arranger's output port and feedback written into its input, and the stand-in for the
// arranger's programming interface (tools/fake-arranger.py). Both listen on loopback only; the
// tests that use them run inside an isolated network namespace.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { waitUntil } = require('./browser-harness');

const programPort = 47111;
const udpMidiPort = 47112;
const sourceDirectory = process.env.CORVANTA_SOURCE_DIR || path.resolve(__dirname, '../../..');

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

    /** A REST reply of the program as JSON. */
    async getJson(route) {
        return (await fetch(`http://127.0.0.1:${programPort}${route}`)).json();
    }

    remove() {
        fs.rmSync(this.home, { recursive: true, force: true });
    }
}

/**
 * tools/fake-arranger.py with --echo on the arranger's port: it sends the given state tree to
 * the program, sends every request straight back as an update, and logs what it receives.
 */
class FakeArranger {
    constructor(tree) {
        this.treeFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvanta-arranger-')), 'tree.json');
        fs.writeFileSync(this.treeFile, JSON.stringify(tree));
        this.output = '';
    }

    async start() {
        this.process = spawn('python3', [path.join(sourceDirectory, 'tools', 'fake-arranger.py'), '--echo', '--tree', this.treeFile],
                             { stdio: ['pipe', 'pipe', 'inherit'] });
        this.exited = new Promise((resolve) => this.process.once('exit', resolve));
        this.process.stdout.setEncoding('utf8');
        this.process.stdout.on('data', (text) => {
            this.output += text;
        });

        await waitUntil(() => this.output.includes('listening on'), 'the fake arranger to listen');
        return this;
    }

    /** The JSON texts that the program sent, in order (the program writes them over several lines). */
    receivedTexts() {
        const texts = [];
        let current = null;

        for (const line of this.output.split('\n')) {
            if (line.startsWith('received text')) {
                current = texts.push(line.slice(line.indexOf(': ') + 2)) - 1;
            } else if (current !== null && /^[\s}\]]/u.test(line)) {
                texts[current] += '\n' + line;
            } else {
                current = null;
            }
        }

        return texts.map((text) => JSON.parse(text));
    }

    /** Sends a JSON message (a tree or an update) to the program. */
    send(message) {
        this.process.stdin.write(JSON.stringify(message) + '\n');
    }

    async stop() {
        if (this.process && this.process.exitCode === null && this.process.signalCode === null) {
            this.process.kill('SIGTERM');
            await this.exited;
        }

        fs.rmSync(path.dirname(this.treeFile), { recursive: true, force: true });
    }
}

module.exports = { Program, FakeArranger, programPort, udpMidiPort };
