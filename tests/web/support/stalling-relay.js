'use strict';

// A TCP relay on loopback between a page and the program, as the Wi-Fi link of a phone: it can
// stall, forwarding nothing either way while every connection stays open (what a link that
// stalls does; nothing is closed or reset), and it can hold every chunk for a steady delay.
// Bytes keep their order in each direction, whatever the relay is told.

const net = require('node:net');

class StallingRelay {
    /** Forwards to 127.0.0.1 at targetPort; delayMs holds each chunk that long. */
    constructor(targetPort, { delayMs = 0 } = {}) {
        Object.assign(this, { targetPort, delayMs });
        this.stalled = false;
        this.sockets = new Set();
        this.held = [];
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
        const upstream = net.connect({ port: this.targetPort, host: '127.0.0.1', allowHalfOpen: true });

        // An end travels as the bytes do, after them; a reset cuts both sides at once.
        for (const [source, destination] of [[client, upstream], [upstream, client]]) {
            source.setNoDelay(true);
            this.sockets.add(source);
            source.on('data', (chunk) => this.forward(() => destination.write(chunk)));
            source.on('end', () => this.forward(() => destination.end()));
            source.on('error', () => destination.destroy());
            source.on('close', () => this.sockets.delete(source));
        }
    }

    forward(deliver) {
        if (this.stalled) {
            this.held.push(deliver);
            return;
        }

        // Timers of one delay run in the order they were set: the order holds.
        if (this.delayMs > 0)
            setTimeout(deliver, this.delayMs);
        else
            deliver();
    }

    /** Nothing passes either way until resume. */
    stall() {
        this.stalled = true;
    }

    /** What was held goes on, in order, and the link carries again. */
    resume() {
        this.stalled = false;
        const held = this.held;
        this.held = [];

        for (const deliver of held)
            this.forward(deliver);
    }

    stop() {
        for (const socket of this.sockets)
            socket.destroy();

        return new Promise((resolve) => this.server.close(() => resolve()));
    }
}

module.exports = { StallingRelay };
