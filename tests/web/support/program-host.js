'use strict';

// A host of its own for the program in page tests that need a real network between the browser
// and the program: a network namespace joined to the test's own through a switch (a bridge in a
// namespace of its own), by veth pairs with private test addresses. The switch is two bridges
// joined by a cable of their own, which the test can take down and bring up again: every packet
// either way is lost and TCP backs off, while the browser's and the program's own links stay up.
// (A browser whose link goes down takes itself for offline and connects again at once when it
// comes back, and a host whose link goes down drops what it sends at once, which TCP takes for
// congestion and retries twice a second without backing off: a phone whose Wi-Fi stays up while
// the path beyond it fails sees neither.)
// Built only inside run-isolated.sh (the test's own isolated namespace holds the browser's end),
// and removed when the test ends; a test that ends without removing it loses it with its
// namespace.

const { execFile } = require('node:child_process');
const { promisify } = require('node:util');

const { waitUntil } = require('./browser-harness');

const run = promisify(execFile);

class ProgramHost {
    constructor() {
        // Interface names have at most 15 characters; the process id keeps parallel tests apart.
        const stem = `cvp${process.pid}`;
        Object.assign(this, { name: `corvanta-page-${process.pid}`, switchName: `corvanta-page-${process.pid}-switch` });
        Object.assign(this, { pageEnd: stem + 'a', pagePort: stem + 's', programEnd: stem + 'b', programPort: stem + 't' });
        // The cable between the switch's two halves.
        this.cable = [stem + 'x', stem + 'y'];
        this.pageAddress = '10.78.41.1';
        this.address = '10.78.41.2';
        this.made = [];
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

        for (const name of [this.name, this.switchName]) {
            await run('ip', ['netns', 'add', name]);
            this.made.push(name);
        }

        const inSwitch = (...step) => ['-n', this.switchName].concat(step);
        const steps = [
            ['-n', this.name, 'link', 'set', 'lo', 'up'],
            ['link', 'add', this.pageEnd, 'type', 'veth', 'peer', 'name', this.pagePort],
            ['link', 'add', this.programEnd, 'type', 'veth', 'peer', 'name', this.programPort],
            ['link', 'add', this.cable[0], 'type', 'veth', 'peer', 'name', this.cable[1]],
            ...[this.pagePort, this.programPort, ...this.cable].map((end) => ['link', 'set', end, 'netns', this.switchName]),
            ['link', 'set', this.programEnd, 'netns', this.name],
            // One half holds the browser's port, the other the program's; the cable joins them.
            ...[[this.pagePort, this.cable[0]], [this.programPort, this.cable[1]]].flatMap((ports, index) => [
                inSwitch('link', 'add', 'half' + index, 'type', 'bridge'),
                inSwitch('link', 'set', 'half' + index, 'up'),
                ...ports.flatMap((port) => [inSwitch('link', 'set', port, 'master', 'half' + index), inSwitch('link', 'set', port, 'up')]),
            ]),
            ['addr', 'add', this.pageAddress + '/24', 'dev', this.pageEnd],
            ['link', 'set', this.pageEnd, 'up'],
            ['-n', this.name, 'addr', 'add', this.address + '/24', 'dev', this.programEnd],
            ['-n', this.name, 'link', 'set', this.programEnd, 'up'],
        ];

        for (const step of steps)
            await run('ip', step);

        await this.bringUp();
        return this;
    }

    /** The cable between the switch's halves goes down: every packet either way is lost. */
    async takeDown() {
        await run('ip', ['-n', this.switchName, 'link', 'set', this.cable[0], 'down']);
    }

    /** The cable back; returns once it and the browser's and the program's ends report their links running. */
    async bringUp() {
        await run('ip', ['-n', this.switchName, 'link', 'set', this.cable[0], 'up']);
        const running = [[[], this.pageEnd], [['-n', this.name], this.programEnd], [['-n', this.switchName], this.cable[1]]];
        await waitUntil(async () => (await Promise.all(running.map(([where, end]) => ProgramHost.isRunning(where, end)))).every(Boolean),
                        'the links to the program\'s host to run');
    }

    static async isRunning(where, end) {
        const { stdout } = await run('ip', where.concat(['-o', 'link', 'show', end]));
        return /[<,]LOWER_UP[,>]/u.test(stdout) && /[<,]UP[,>]/u.test(stdout);
    }

    /** The command and arguments that run program inside the host. */
    commandFor(program, args = []) {
        return { command: 'ip', args: ['netns', 'exec', this.name, program].concat(args) };
    }

    /** Removes the host and the switch, and with their ends the veth pairs. */
    async remove() {
        for (const name of this.made.splice(0))
            await run('ip', ['netns', 'del', name]);
    }
}

module.exports = { ProgramHost };
