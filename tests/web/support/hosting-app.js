'use strict';

// A scripted hosting app for page tests: the object the page finds as `CorvantaNativeMidi`,
// injected before the page loads, and a relay that carries its datagrams to the program's UDP
// port on loopback and the program's acknowledgements back to the page. The relay can hold or
// drop datagrams and acknowledgements, as a slow or lossy network would.

const dgram = require('node:dgram');

/**
 * The app's object, for page.addInitScript. Settings come from window.__appOptions (set by an
 * earlier init script): usbConnected, relay (send datagrams through the relay), and methods
 * to leave out or make throw. Every call is recorded in window.__appCalls.
 */
function installScriptedHostingApp() {
    const options = window.__appOptions || {};
    const calls = [];
    window.__appCalls = calls;

    const record = (name, result) => (...args) => {
        calls.push([name, ...args]);

        if ((options.throwing || []).includes(name))
            throw new Error('The app failed in ' + name + '.');

        return typeof result === 'function' ? result(...args) : result;
    };

    const app = {
        sendNote: record('sendNote', () => options.nativeSendResult !== undefined ? options.nativeSendResult : true),
        sendControlChange: record('sendControlChange', true),
        sendRelativeControlChange: record('sendRelativeControlChange', true),
        setWifiMidiActive: record('setWifiMidiActive'),
        isUsbMidiConnected: record('isUsbMidiConnected', () => window.__appUsbConnected === true),
        getUsbMidiStatus: record('getUsbMidiStatus', () => options.usbStatus),
        hapticTick: record('hapticTick'),
        sendWifiMidi: record('sendWifiMidi', (eventId, action, controlId, channel, number, value) => {
            if (typeof window.__corvantaRelayDatagram !== 'function')
                return options.wifiSendResult !== undefined ? options.wifiSendResult : true;

            window.__corvantaRelayDatagram(JSON.stringify({ version: 1, type: 'midi', eventId, controlId, action, channel, number, value }));
            return true;
        }),
    };

    for (const name of options.missing || [])
        delete app[name];

    window.__appUsbConnected = options.usbConnected === true;
    window.CorvantaNativeMidi = app;
}

/** The init script of a hosted page: the app with these options. */
function hostingAppScript(options = {}) {
    return 'window.__appOptions = ' + JSON.stringify(options) + ';\n(' + installScriptedHostingApp + ')();\n';
}

/**
 * Carries the page's datagrams to the program and its acknowledgements back. Policies decide per
 * datagram ('deliver', 'hold' or 'drop') and per acknowledgement ('deliver' or 'drop').
 */
class UdpRelay {
    constructor({ port }) {
        this.port = port;
        this.page = null;
        this.socket = null;
        this.datagrams = [];
        this.held = [];
        this.acknowledgements = [];
        this.deliveredAcknowledgements = [];
        this.datagramPolicy = () => 'deliver';
        this.acknowledgementPolicy = () => 'deliver';
    }

    start() {
        this.socket = dgram.createSocket('udp4');
        this.socket.on('message', (data) => this.handleAcknowledgement(JSON.parse(data.toString('utf8'))));
        return new Promise((resolve) => this.socket.bind(0, '127.0.0.1', () => resolve(this)));
    }

    /** Exposes the relay to the page before it loads (for openPage's beforeLoad). */
    async attach(page) {
        this.page = page;
        await page.exposeFunction('__corvantaRelayDatagram', (text) => this.handleDatagram(text));
    }

    handleDatagram(text) {
        const message = JSON.parse(text);
        this.datagrams.push(message);
        const decision = this.datagramPolicy(message);

        if (decision === 'deliver')
            this.socket.send(text, this.port, '127.0.0.1');
        else if (decision === 'hold')
            this.held.push(text);
    }

    /** Sends the held datagrams now, late. */
    releaseHeld() {
        for (const text of this.held.splice(0))
            this.socket.send(text, this.port, '127.0.0.1');
    }

    /** From now on every datagram is held, as a link that stalls holds them. */
    holdAll() {
        this.datagramPolicy = () => 'hold';
    }

    /**
     * The link back, the datagrams first: what was held goes at once, later ones pass, and
     * leadMs later releaseSocket() lets the socket's bytes go (a StallingRelay's resume).
     */
    async releaseAhead(releaseSocket, leadMs = 50) {
        this.datagramPolicy = () => 'deliver';
        this.releaseHeld();
        await new Promise((resolve) => setTimeout(resolve, leadMs));
        releaseSocket();
    }

    async handleAcknowledgement(acknowledgement) {
        this.acknowledgements.push(acknowledgement);

        if (this.acknowledgementPolicy(acknowledgement) !== 'deliver' || this.page === null)
            return;

        try {
            await this.page.evaluate((eventId) => window.corvantaAcknowledgeUdpMidi(eventId), acknowledgement.eventId);
            this.deliveredAcknowledgements.push(acknowledgement.eventId);
        } catch (error) {
            // The page is gone.
        }
    }

    stop() {
        return new Promise((resolve) => this.socket.close(resolve));
    }
}

module.exports = { hostingAppScript, UdpRelay };
