'use strict';

// A TCP relay on loopback between a page and the program, as the Wi-Fi link of a phone: it can
// stall, forwarding nothing in one direction or both while every connection stays open (what a
// link that stalls does; nothing is closed or reset), every connection or only those open now
// (new ones pass, as after a stall TCP still backs off on), and let one direction go on before
// the other; hold every chunk for a steady delay that the test may change at any time, cut
// every connection at once, and stall a new connection the moment the program's upgrade answer
// has passed it. Bytes keep their order in each direction, whatever the relay is told.

const net = require('node:net');

const directions = ['up', 'down'];
const directionsOf = (direction) => (direction === 'both' ? directions : [direction]);

/** One direction of one connection: chunks in order, each due its delay after it came. */
class Pipe {
    constructor(relay, direction, destination) {
        Object.assign(this, { relay, direction, destination });
        this.queue = [];
        this.lastDueAt = 0;
        this.timer = null;
        // Stalled on its own, whatever the relay's state (a connection stalled after its upgrade).
        this.stalled = false;
    }

    isHeld() {
        return this.stalled || this.relay.stalledDirections.has(this.direction);
    }

    /** Held on its own, or let go, whatever the relay's state. */
    hold(stalled) {
        this.stalled = stalled;
        this.pump();
    }

    push(deliver) {
        // A delay made shorter never lets a chunk overtake one that came before it.
        this.lastDueAt = Math.max(Date.now() + this.relay.delayMs, this.lastDueAt);
        this.queue.push({ dueAt: this.lastDueAt, deliver });
        this.pump();
    }

    pump() {
        clearTimeout(this.timer);
        this.timer = null;

        while (!this.isHeld() && this.queue.length > 0 && this.queue[0].dueAt <= Date.now())
            this.queue.shift().deliver();

        if (!this.isHeld() && this.queue.length > 0)
            this.timer = setTimeout(() => this.pump(), this.queue[0].dueAt - Date.now());
    }

    drop() {
        clearTimeout(this.timer);
        this.queue = [];
    }
}

class StallingRelay {
    /** Forwards to targetHost (127.0.0.1) at targetPort; delayMs holds each chunk that long. */
    constructor(targetPort, { delayMs = 0, targetHost = '127.0.0.1' } = {}) {
        Object.assign(this, { targetPort, targetHost, delayMs });
        this.stalledDirections = new Set();
        this.links = new Set();
        this.upgradeStall = false;
        this.upgradeStalledAt = null;
        this.server = net.createServer({ allowHalfOpen: true }, (client) => this.relay(client));
    }

    start() {
        return new Promise((resolve, reject) => {
            this.server.once('error', reject);
            this.server.listen(0, '127.0.0.1', () => {
                this.port = this.server.address().port;
                resolve(this);
            });
        });
    }

    relay(client) {
        const upstream = net.connect({ port: this.targetPort, host: this.targetHost, allowHalfOpen: true });
        const link = { client, upstream, up: new Pipe(this, 'up', upstream), down: new Pipe(this, 'down', client), answerHead: '' };
        this.links.add(link);

        // An end travels as the bytes do, after them; a reset cuts both sides at once.
        for (const [source, pipe, destination] of [[client, link.up, upstream], [upstream, link.down, client]]) {
            source.setNoDelay(true);
            source.on('data', (chunk) => (pipe === link.down ? this.carryAnswer(link, chunk) : pipe.push(() => destination.write(chunk))));
            source.on('end', () => pipe.push(() => destination.end()));
            source.on('error', () => destination.destroy());
            source.on('close', () => {
                if (client.destroyed && upstream.destroyed)
                    this.forget(link);
            });
        }
    }

    /**
     * Carries what the program sends, watching the head of each connection's first answer: when
     * a stall after the next upgrade is asked for and the head is the upgrade's (101), the head
     * passes alone and the connection stalls both ways, whatever follows it held back.
     */
    carryAnswer(link, chunk) {
        const seen = link.answerHead === null ? '' : link.answerHead + chunk.toString('latin1');
        const end = seen.indexOf('\r\n\r\n');

        if (link.answerHead === null || end < 0 || !this.upgradeStall || !/^HTTP\/1\.1 101 /u.test(seen)) {
            link.answerHead = link.answerHead === null || end >= 0 ? null : seen;
            link.down.push(() => link.client.write(chunk));
            return;
        }

        link.answerHead = null;
        this.upgradeStall = false;
        const headBytes = end + 4 - (seen.length - chunk.length);
        const rest = chunk.subarray(headBytes);

        link.down.push(() => {
            link.client.write(chunk.subarray(0, headBytes));
            link.up.stalled = true;
            link.down.stalled = true;
            this.upgradeStalledAt = Date.now();
        });

        if (rest.length > 0)
            link.down.push(() => link.client.write(rest));
    }

    /** Nothing passes in that direction ('up': page to program, 'down', or 'both'), on any connection, until resume. */
    stall(direction = 'both') {
        for (const name of directionsOf(direction))
            this.stalledDirections.add(name);
    }

    /** Only the connections open now stall, in that direction, until resume; new ones pass. */
    stallOpenConnections(direction = 'both') {
        for (const link of this.links) {
            for (const name of directionsOf(direction))
                link[name].hold(true);
        }
    }

    /**
     * The next connection whose upgrade answer passes is stalled both ways right after it;
     * upgradeStalledAt then gives the moment (Date.now()) it was.
     */
    stallNextUpgrade() {
        this.upgradeStall = true;
        this.upgradeStalledAt = null;
    }

    /** What was held in that direction goes on, in order, and the link carries it again, every connection of it. */
    resume(direction = 'both') {
        for (const name of directionsOf(direction)) {
            this.stalledDirections.delete(name);

            for (const link of this.links)
                link[name].hold(false);
        }
    }

    /** From now on every chunk is held that long, each way. */
    setDelay(milliseconds) {
        this.delayMs = milliseconds;
    }

    forget(link) {
        link.up.drop();
        link.down.drop();
        this.links.delete(link);
    }

    /**
     * Every connection ends at both ends at once, without a word of the WebSocket's closing
     * handshake; what was held is lost. (A reset, resetAndDestroy, of a connection whose held
     * bytes had just been let go left Node 20's event loop spinning for good.)
     */
    cut() {
        for (const link of Array.from(this.links)) {
            this.forget(link);
            link.client.destroy();
            link.upstream.destroy();
        }
    }

    stop() {
        this.cut();

        return new Promise((resolve) => this.server.close(() => resolve()));
    }
}

module.exports = { StallingRelay };
