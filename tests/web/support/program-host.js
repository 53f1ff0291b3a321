'use strict';

// A host of its own for the program in page tests that need a real network between the browser
// and the program: a network namespace joined to the test's own by a veth pair with private test
// addresses, whose link the test can take down and bring up again, so that every packet is lost
// and TCP backs off as on a real network that fails. Built only inside run-isolated.sh (the
// test's own isolated namespace holds the other end), and removed when the test ends; a test
// that ends without removing it loses it with its namespace.

const { execFile } = require('node:child_process');
const { promisify } = require('node:util');

const { waitUntil } = require('./browser-harness');

const run = promisify(execFile);

class ProgramHost {
    constructor() {
        // Interface names have at most 15 characters; the process id keeps parallel tests apart.
        this.name = `corvanta-page-${process.pid}`;
        this.pageEnd = `cvp${process.pid}a`;
        this.programEnd = `cvp${process.pid}b`;
        this.pageAddress = '10.78.41.1';
        this.address = '10.78.41.2';
        this.made = false;
    }

    /** Empty when the host can be built here; otherwise why not. */
    static problem() {
        if (process.getuid() !== 0)
            return 'A host of its own for the program needs root.';
        if (!process.env.CORVANTA_ISOLATED)
            return 'A host of its own for the program is only built inside run-isolated.sh.';
        return '';
    }

    async create() {
        const problem = ProgramHost.problem();

        if (problem !== '')
            throw new Error(problem);

        await run('ip', ['netns', 'add', this.name]);
        this.made = true;

        for (const step of [
            ['-n', this.name, 'link', 'set', 'lo', 'up'],
            ['link', 'add', this.pageEnd, 'type', 'veth', 'peer', 'name', this.programEnd],
            ['link', 'set', this.programEnd, 'netns', this.name],
            ['addr', 'add', this.pageAddress + '/24', 'dev', this.pageEnd],
            ['-n', this.name, 'addr', 'add', this.address + '/24', 'dev', this.programEnd],
            ['link', 'set', this.pageEnd, 'up'],
        ])
            await run('ip', step);

        await this.bringUp();
        return this;
    }

    /** The link as a cable pulled out: the program's end goes down, every packet either way is lost. */
    async takeDown() {
        await run('ip', ['-n', this.name, 'link', 'set', this.programEnd, 'down']);
    }

    /** The link back; returns once both ends report it running. */
    async bringUp() {
        await run('ip', ['-n', this.name, 'link', 'set', this.programEnd, 'up']);
        await waitUntil(async () => (await ProgramHost.isRunning([], this.pageEnd)) && ProgramHost.isRunning(['-n', this.name], this.programEnd),
                        'the link to the program\'s host to run');
    }

    static async isRunning(where, end) {
        const { stdout } = await run('ip', where.concat(['-o', 'link', 'show', end]));
        return /[<,]LOWER_UP[,>]/u.test(stdout) && /[<,]UP[,>]/u.test(stdout);
    }

    /** The command and arguments that run program inside the host. */
    commandFor(program, args = []) {
        return { command: 'ip', args: ['netns', 'exec', this.name, program].concat(args) };
    }

    /** Removes the host, and with its end the veth pair. */
    async remove() {
        if (!this.made)
            return;

        this.made = false;
        await run('ip', ['netns', 'del', this.name]);
    }
}

module.exports = { ProgramHost };
