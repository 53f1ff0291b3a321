import { KeptReleases } from '../../../src/web/client/connection/kept-releases.js';
import { MidiSender } from '../../../src/web/client/connection/midi-sender.js';
import { SocketReceipts } from '../../../src/web/client/connection/socket-receipts.js';
import { UdpMidiPath } from '../../../src/web/client/connection/udp-midi-path.js';
import { createPageState } from '../../../src/web/client/state/create-page-state.js';
import { createFakeClock } from './fake-clock.js';

/**
 * The page's sending units wired as the page wires them, on a fake clock, for a browser page or
 * a hosted one on Wi-Fi whose app sends datagrams: record(transport, message) is told of each
 * message that leaves it ('ws', 'udp', or 'usb' for the hosting app's own link); the socket is open and the link live until the test says otherwise.
 * Event identifiers are e1, e2, ...; the page's steady clock reads 1000 ms ahead of the fake one.
 * The socket's ways (`socket`): open() a new one, close() it or drop() it as the page does, beat()
 * (the page sends its next heartbeat) and heard(refused) (the program's heartbeat names the newest).
 */
export function createSendingPage({ hosted, record }) {
    const timers = createFakeClock();
    const receipts = new SocketReceipts();
    const socket = {
        open: true,
        beats: 0,
        opened() {
            socket.open = true;
            socket.beats = 0;
            receipts.socketOpened();
        },
        gone(dropped) {
            socket.open = false;
            receipts.socketGone(dropped);
            keptReleases.socketGone(dropped);
        },
        beat: () => receipts.beatSent(++socket.beats),
        heard: (refused = 0) => receipts.heard(socket.beats, refused),
    };
    const state = createPageState(hosted);
    state.update({ activeMidiTransport: 'wifi', linkState: 'live' });

    const keptReleases = new KeptReleases({
        sendText: (text) => record('ws', JSON.parse(text)),
        sendDatagram: (message) => record('udp', message) !== false,
        isSocketOpen: () => socket.open,
        receipts,
    });
    const udpPath = new UdpMidiPath({
        sendDatagram: (message) => keptReleases.sendAsDatagram(message),
        sendOverSocket: (message, receipt) => keptReleases.sendOverSocket(message, receipt),
        isSocketOpen: () => socket.open,
        receipts,
        timers,
        now: timers.now,
    });
    socket.opened();
    let eventCount = 0;
    const sender = new MidiSender({
        state,
        connection: { isOpen: () => socket.open, bufferedAmount: () => 0 },
        keptReleases,
        receipts,
        hostingApp: {
            hasUdpPath: () => hosted,
            sendNative: (method, channel, number, value) => record('usb', { action: method, channel, number, pressed: value }) !== false,
        },
        udpPath,
        effects: { afterControlMessageSent: () => {} },
        nextMidiEventId: () => 'e' + (++eventCount),
        now: () => 1000 + timers.now(),
    });

    return { timers, socket, state, receipts, keptReleases, udpPath, sender };
}
