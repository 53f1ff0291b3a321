'use strict';

// The stand-in for the arranger's programming interface (tools/fake-arranger.py) for page tests
// against the real program. It listens on loopback only, inside the isolated network namespace
// that every browser test runs in.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { waitUntil } = require('./browser-harness');

const sourceDirectory = process.env.CORVANTA_SOURCE_DIR || path.resolve(__dirname, '../../..');

/**
 * tools/fake-arranger.py on the arranger's port: it sends the given state tree to the program,
 * sends every request straight back as an update (unless echo is false: then it ignores them, as
 * an arranger does with a folder it will not open), and logs what it receives.
 */
class FakeArranger {
    constructor(tree, { echo = true } = {}) {
        this.echo = echo;
        this.treeFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvanta-arranger-')), 'tree.json');
        fs.writeFileSync(this.treeFile, JSON.stringify(tree));
        this.output = '';
    }

    async start() {
        const echo = this.echo ? ['--echo'] : [];
        this.process = spawn('python3', [path.join(sourceDirectory, 'tools', 'fake-arranger.py'), ...echo, '--tree', this.treeFile],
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

module.exports = { FakeArranger };
