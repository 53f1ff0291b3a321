// A plain Node.js server with the `ws` package doing the bridge benchmark's routes, as a web
// developer would write it: the arranger's MIDI lines come from a named pipe (the program's
// virtual input), each note on the benchmark's control is pushed to every open page with
// `client.send`, in the order the pages connected; a page's note command is answered on its
// socket (Node has no way into the benchmark's MIDI output), anything else is refused as the
// bridge refuses it. Prints the port it listens on, then runs until its standard input closes.
//
// Run: node benchmarks/node/broadcast-server.mjs <pipe>

import { createReadStream } from 'node:fs';
import { createInterface } from 'node:readline';
import { WebSocketServer } from 'ws';

const pipePath = process.argv[2];
const server = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/ws', perMessageDeflate: false });

const ok = JSON.stringify({ ok: true });
const refusal = JSON.stringify({ ok: false, error: 'Invalid JSON.' });

server.on('connection', (socket) => {
    socket._socket.setNoDelay(true);

    socket.on('message', (data) => {
        let command = null;

        try {
            command = JSON.parse(data.toString());
        } catch (error) {
            command = null;
        }

        socket.send(command !== null && command.action === 'note' ? ok : refusal);
    });
});

server.on('listening', () => {
    process.stdout.write(`${server.address().port}\n`);
});

// Opened read and write, as the program keeps a write end: the pipe never ends between writers.
const lines = createInterface({ input: createReadStream(pipePath, { flags: 'r+' }) });

lines.on('line', (line) => {
    const [status, note, velocity] = line.trim().split(/\s+/).map((byte) => parseInt(byte, 16));

    if (((status & 0xe0) !== 0x80) || note !== 0x28)
        return;

    const text = '{\r\n  "type": "midi-feedback-changed",\r\n  "id": "control-1",\r\n  "velocity": '
               + ((status & 0xf0) === 0x90 ? velocity : 0) + '\r\n}';

    for (const client of server.clients)
        client.send(text);
});

process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
