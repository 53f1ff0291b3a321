'use strict';

// A stand-in for the program in hermetic page tests: serves the page's files as the build makes
// them, answers the REST routes the page uses with the program's reply shapes (each route can be
// scripted per test), and speaks just enough WebSocket to receive commands and push messages.
// It listens on 127.0.0.1 only. As the program, it sends each socket a heartbeat as soon as it
// opens and then twice a second, saying how long ago it last heard that page and naming the
// page's newest heartbeat it has: a page plays only once its socket has brought one, and covers
// itself when they stop (`heartbeatsEnabled`).
// The page's answers to heartbeats, and its own, are kept apart from its commands (`heartbeatsReceived`).

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const { factoryControls, defaultFeedbackState } = require('./factory-controls');

const sourceDirectory = path.resolve(__dirname, '../../..');
const webSocketGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const heartbeatPeriodMs = 500;

// Served when the icon is not in the tree yet: a 1 x 1 transparent PNG.
const placeholderIcon = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

// The files the program serves, as the build makes them: the page's scripts are bundles of its
// modules, so the stand-in serves what the build put in its web-client folder (CTest names it;
// by hand, build-tests/web-client of the source tree).
const servedDirectory = process.env.CORVANTA_WEB_CLIENT_DIR || path.join(sourceDirectory, 'build-tests', 'web-client');
const staticFiles = {};

for (const file of JSON.parse(fs.readFileSync(path.join(sourceDirectory, 'src/web/client/served-files.json'), 'utf8')).files)
    staticFiles[file.path] = [path.basename(file.source), file.type];

/** The program's multi-line JSON layout: two-space indentation, CR LF line breaks. */
function multiLineJson(value) {
    return JSON.stringify(value, null, 2).replace(/\n/g, '\r\n');
}

function errorReply(message, status = 400) {
    return { status, body: multiLineJson({ ok: false, error: message }) };
}

/** The program's browsers reply before the arranger was ever reached. */
function unreachedArrangerBrowsers() {
    const reply = { ok: true, connected: false, tomberUnavailable: false, tempoBpm: 0, stylesFeedbackRevision: 0,
                    styleMemoryNames: [], padNames: [], bankMemoryNames: [] };

    for (const name of ['styles', 'programs', 'presets', 'banks', 'songs', 'audio', 'lyrics', 'patterns'])
        reply[name] = { currentDirectory: '', activePath: '', items: [] };

    return reply;
}

class WebSocketSession {
    constructor(server, socket) {
        this.server = server;
        this.socket = socket;
        this.buffer = Buffer.alloc(0);
        this.fragments = [];
        this.open = true;
        this.received = [];
        this.heardAt = Date.now();
        // The page's newest numbered heartbeat; its upgrade request is 0.
        this.heardBeat = 0;
    }

    feed(chunk) {
        this.buffer = Buffer.concat([this.buffer, chunk]);

        for (;;) {
            const frame = this.takeFrame();

            if (frame === null)
                return;

            this.handleFrame(frame);
        }
    }

    takeFrame() {
        const buffer = this.buffer;

        if (buffer.length < 2)
            return null;

        const fin = (buffer[0] & 0x80) !== 0;
        const opcode = buffer[0] & 0x0f;
        const masked = (buffer[1] & 0x80) !== 0;
        let length = buffer[1] & 0x7f;
        let offset = 2;

        if (length === 126) {
            if (buffer.length < 4)
                return null;
            length = buffer.readUInt16BE(2);
            offset = 4;
        } else if (length === 127) {
            if (buffer.length < 10)
                return null;
            length = Number(buffer.readBigUInt64BE(2));
            offset = 10;
        }

        const maskLength = masked ? 4 : 0;

        if (buffer.length < offset + maskLength + length)
            return null;

        const mask = masked ? buffer.subarray(offset, offset + 4) : null;
        const payload = Buffer.from(buffer.subarray(offset + maskLength, offset + maskLength + length));

        if (mask !== null) {
            for (let index = 0; index < payload.length; ++index)
                payload[index] ^= mask[index % 4];
        }

        this.buffer = buffer.subarray(offset + maskLength + length);
        return { fin, opcode, payload };
    }

    handleFrame(frame) {
        if (frame.opcode === 0x8) {
            this.sendFrame(0x8, frame.payload.subarray(0, 2));
            this.end();
            return;
        }

        if (frame.opcode === 0x9) {
            this.sendFrame(0xA, frame.payload);
            return;
        }

        if (frame.opcode === 0x1 || frame.opcode === 0x0) {
            this.fragments.push(frame.payload);

            if (!frame.fin)
                return;

            const text = Buffer.concat(this.fragments).toString('utf8');
            this.fragments = [];
            this.heardAt = Date.now();
            this.received.push(text);
            this.server.handleSocketText(this, text);
        }
    }

    sendFrame(opcode, payload) {
        if (!this.open)
            return;

        let header;

        if (payload.length < 126) {
            header = Buffer.from([0x80 | opcode, payload.length]);
        } else if (payload.length < 65536) {
            header = Buffer.alloc(4);
            header[0] = 0x80 | opcode;
            header[1] = 126;
            header.writeUInt16BE(payload.length, 2);
        } else {
            header = Buffer.alloc(10);
            header[0] = 0x80 | opcode;
            header[1] = 127;
            header.writeBigUInt64BE(BigInt(payload.length), 2);
        }

        this.socket.write(Buffer.concat([header, payload]));
    }

    sendText(text) {
        this.sendFrame(0x1, Buffer.from(text, 'utf8'));
    }

    sendHeartbeat() {
        this.sendText(JSON.stringify({ type: 'heartbeat', sentAt: Math.round(performance.now()), heardAgo: Date.now() - this.heardAt, late: false, heardBeat: this.heardBeat, refused: 0 }));
    }

    close() {
        this.sendFrame(0x8, Buffer.from([0x03, 0xe8]));
        this.end();
    }

    end() {
        if (!this.open)
            return;

        this.open = false;
        this.server.sessions.delete(this);
        this.socket.end();
    }
}

class PageTestServer {
    constructor() {
        this.httpServer = null;
        this.port = 0;
        this.sockets = new Set();
        this.sessions = new Set();
        this.requests = [];
        this.socketMessages = [];
        this.heartbeatsReceived = [];
        this.heartbeatsEnabled = true;
        this.heartbeatTimer = null;
        this.routes = new Map();
        this.controls = factoryControls();
        this.feedbackState = defaultFeedbackState();
        this.activeConnection = 'wifi';
        this.tomberBrowsers = unreachedArrangerBrowsers();
        this.acceptWebSockets = true;
        this.onSocketMessage = null;
        this.installDefaultRoutes();
    }

    get url() {
        return 'http://127.0.0.1:' + this.port;
    }

    installDefaultRoutes() {
        this.setRoute('GET /api/feedback-state', () => ({ body: multiLineJson(this.feedbackState) }));
        this.setRoute('GET /api/connection-state', () => ({ body: multiLineJson({ ok: true, activeConnection: this.activeConnection }) }));
        this.setRoute('GET /api/tomber-browsers', () => ({ body: multiLineJson(this.tomberBrowsers) }));
        // A hosting app's report and a mode change are answered with the scripted mode.
        this.setRoute('POST /api/native-usb-midi-state', () => ({ body: JSON.stringify({ ok: true, activeConnection: this.activeConnection }) }));
        this.setRoute('POST /api/control-configuration', (request) => this.handleControlConfiguration(request));
        this.setRoute('POST /api/interface-settings', (request) => this.handleInterfaceSettings(request));
        this.setRoute('POST /api/background', (request) => this.handleBackground(request));
    }

    static parseObject(text) {
        try {
            const value = JSON.parse(text);
            return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
        } catch (error) {
            return null;
        }
    }

    /** Stores a page setting in the feedback state, with the program's checks and error texts. */
    handleInterfaceSettings(request) {
        const body = PageTestServer.parseObject(request.body);
        const switches = { slowFaders: 'slowFaders', momentum: 'momentumEnabled', editMode: 'editModeEnabled',
                           hapticFeedback: 'hapticFeedbackEnabled', visualFeedback: 'visualFeedbackEnabled' };

        if (body === null)
            return errorReply('Invalid interface settings.');

        if (Object.prototype.hasOwnProperty.call(switches, body.setting)) {
            if (typeof body.enabled !== 'boolean')
                return errorReply('Enabled must be a boolean.');
            this.feedbackState[switches[body.setting]] = body.enabled;
        } else if (body.setting === 'layout') {
            if (body.mode !== 'fit' && body.mode !== 'fill')
                return errorReply('Layout mode must be fit or fill.');
            this.feedbackState.layoutMode = body.mode;
        } else {
            return errorReply('Unknown interface setting.');
        }

        return { body: '{"ok":true}' };
    }

    handleBackground(request) {
        const body = PageTestServer.parseObject(request.body);

        if (body === null || !['standard', 'dark', 'black'].includes(body.mode))
            return errorReply('Background mode is required.');

        this.feedbackState.backgroundMode = body.mode;
        return { body: '{"ok":true}' };
    }

    /** handler(request) returns { status, body, contentType } or a promise of one; a promise that never settles holds the request open. */
    setRoute(key, handler) {
        this.routes.set(key, handler);
    }

    /** Answers one operation of the control configuration route with the program's refusal, every other request as before. */
    refuseConfiguration(operation, reason, status = 400) {
        const answer = this.routes.get('POST /api/control-configuration');
        this.setRoute('POST /api/control-configuration', (request) => (JSON.parse(request.body).operation === operation
            ? errorReply(reason, status) : answer(request)));
    }

    /**
     * Answers every change of the settings as the program does while it cannot write its settings
     * file: the change is made, and the reply (status 202) adds "saved" false and "saveError".
     */
    holdChangesUnsaved(sentence) {
        for (const key of ['POST /api/control-configuration', 'POST /api/interface-settings', 'POST /api/background']) {
            const answer = this.routes.get(key);
            this.setRoute(key, async (request) => {
                const reply = await answer(request);
                const body = PageTestServer.parseObject(reply.body);
                const operation = PageTestServer.parseObject(request.body)?.operation;

                if ((reply.status ?? 200) !== 200 || body?.ok !== true || operation === 'list' || operation === 'get')
                    return reply;

                // The revision stays the last member, as in the program's replies.
                const { controlMappingsRevision, ...members } = body;
                const revision = controlMappingsRevision === undefined ? {} : { controlMappingsRevision };
                return { status: 202, body: multiLineJson(Object.assign(members, { saved: false, saveError: sentence }, revision)) };
            });
        }
    }

    handleControlConfiguration(request) {
        let body;

        try {
            body = JSON.parse(request.body);
        } catch (error) {
            return errorReply('Invalid JSON.');
        }

        if (body === null || typeof body !== 'object' || Array.isArray(body))
            return errorReply('Invalid JSON.');

        const findControl = (id, name) => this.controls.find((control) => control.id === id) || Object.assign(
            { id, name: String(name ?? '') }, { messageType: 'note', messageNumber: 60, midiChannel: 1, primaryColourVelocity: 0,
                                              decreaseColourVelocity: 127, increaseColourVelocity: 1, feedbackIntensity: 100,
                                              speed: 100, pressNoteNumber: 115 });

        // As the program: every write moves the revision on and tells every page; each reply carries it.
        const withRevision = (reply) => ({ body: multiLineJson(Object.assign(reply, { controlMappingsRevision: this.feedbackState.controlMappingsRevision })) });
        const written = (reply) => {
            this.feedbackState.controlMappingsRevision += 1;
            this.push({ type: 'control-mappings-changed', revision: this.feedbackState.controlMappingsRevision });
            return withRevision(reply);
        };

        switch (body.operation) {
            case 'list':
                return withRevision({ ok: true, controls: this.controls });
            case 'get':
            case 'reset':
                if (typeof body.id !== 'string' || body.id.trim() === '')
                    return errorReply('Control identifier is required.');
                return (body.operation === 'get' ? withRevision : written)({ ok: true, control: findControl(body.id.trim(), body.name) });
            case 'set': {
                const control = Object.assign({}, body);
                delete control.operation;
                const index = this.controls.findIndex((existing) => existing.id === control.id);

                if (index >= 0)
                    this.controls[index] = control;
                else
                    this.controls.push(control);

                return written({ ok: true, control });
            }
            default:
                return errorReply('Unknown configuration operation.');
        }
    }

    handleSocketText(session, text) {
        const message = PageTestServer.parseObject(text);

        if (message?.action === 'heartbeat') {
            this.heartbeatsReceived.push(text);

            // As the program does: its heartbeats name the page's newest.
            if (Number.isInteger(message.beat))
                session.heardBeat = message.beat;

            return;
        }

        this.socketMessages.push(text);
        const reply = typeof this.onSocketMessage === 'function' ? this.onSocketMessage(text, session) : undefined;

        if (typeof reply === 'string' && reply !== '')
            session.sendText(reply);
    }

    /** Sends a push to every open page. */
    push(message) {
        const text = typeof message === 'string' ? message : multiLineJson(message);

        for (const session of this.sessions)
            session.sendText(text);
    }

    /** Sends every open page a heartbeat now. */
    sendHeartbeats() {
        for (const session of this.sessions)
            session.sendHeartbeat();
    }

    closeSessions() {
        for (const session of Array.from(this.sessions))
            session.close();
    }

    requestsTo(method, requestPath) {
        return this.requests.filter((request) => request.method === method && request.path === requestPath);
    }

    async handleRequest(request, response) {
        const chunks = [];

        for await (const chunk of request)
            chunks.push(chunk);

        const record = { method: request.method, path: request.url, body: Buffer.concat(chunks).toString('utf8'), time: Date.now(), aborted: false };
        this.requests.push(record);
        response.on('close', () => {
            if (!response.writableEnded)
                record.aborted = true;
        });

        const send = (status, contentType, body) => {
            if (response.destroyed)
                return;

            response.writeHead(status, {
                'Content-Type': contentType,
                'Content-Length': Buffer.byteLength(body),
                'Cache-Control': 'no-store',
                'Connection': 'close',
            });
            response.end(body);
        };

        const handler = this.routes.get(request.method + ' ' + request.url);

        if (handler) {
            const reply = await handler(record);
            send(reply.status || 200, reply.contentType || 'application/json', reply.body);
            return;
        }

        const file = request.method === 'GET' ? staticFiles[request.url] : undefined;

        if (file) {
            const filePath = path.join(servedDirectory, file[0]);
            const bytes = fs.existsSync(filePath) ? fs.readFileSync(filePath) : (file[0] === 'favicon.png' ? placeholderIcon : null);

            if (bytes !== null) {
                send(200, file[1], bytes);
                return;
            }
        }

        send(404, 'text/plain; charset=utf-8', 'Not found.');
    }

    handleUpgrade(request, socket, head) {
        if (request.url !== '/ws' || !this.acceptWebSockets) {
            socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
            return;
        }

        const key = request.headers['sec-websocket-key'];
        const accept = crypto.createHash('sha1').update(key + webSocketGuid).digest('base64');
        socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                     + 'Sec-WebSocket-Accept: ' + accept + '\r\n\r\n');

        const session = new WebSocketSession(this, socket);
        this.sessions.add(session);
        socket.on('data', (chunk) => session.feed(chunk));
        socket.on('close', () => {
            session.open = false;
            this.sessions.delete(session);
        });
        socket.on('error', () => {});

        if (head && head.length > 0)
            session.feed(head);

        if (this.heartbeatsEnabled)
            session.sendHeartbeat();
    }

    start(port = 0) {
        if (!fs.existsSync(path.join(servedDirectory, 'app.js')))
            return Promise.reject(new Error('The page is not built in ' + servedDirectory + ': build the corvanta_web_client target, or name its folder in CORVANTA_WEB_CLIENT_DIR.'));

        this.httpServer = http.createServer((request, response) => {
            this.handleRequest(request, response).catch(() => response.destroy());
        });
        this.httpServer.on('connection', (socket) => {
            this.sockets.add(socket);
            socket.on('close', () => this.sockets.delete(socket));
        });
        this.httpServer.on('upgrade', (request, socket, head) => this.handleUpgrade(request, socket, head));
        this.heartbeatTimer = setInterval(() => {
            if (this.heartbeatsEnabled)
                this.sendHeartbeats();
        }, heartbeatPeriodMs);

        return new Promise((resolve, reject) => {
            this.httpServer.once('error', reject);
            this.httpServer.listen(port, '127.0.0.1', () => {
                this.port = this.httpServer.address().port;
                resolve(this);
            });
        });
    }

    /** Closes the port and drops every connection, as when the program quits. */
    stop() {
        if (this.httpServer === null)
            return Promise.resolve();

        const server = this.httpServer;
        this.httpServer = null;
        clearInterval(this.heartbeatTimer);
        this.heartbeatTimer = null;

        for (const session of Array.from(this.sessions))
            session.open = false;

        this.sessions.clear();

        for (const socket of this.sockets)
            socket.destroy();

        return new Promise((resolve) => server.close(() => resolve()));
    }
}

module.exports = { PageTestServer, multiLineJson, errorReply };
