import { ControllerPositions } from './controller-positions.js';
import { controlChangeMessage, mergeControlChange, mergeRelativeChange, momentaryPressNoteNumber, noteMessage, relativeChangeMessage } from './midi-messages.js';

const displayFrameMs = 1000 / 60;
const maximumBufferedBytes = 4096;

/**
 * Turns control events into MIDI commands: notes at once, control changes merged per channel
 * and number and sent once per display frame; over the hosting app's own link while the page
 * uses it, else as remote commands through the app's UDP path or over the WebSocket.
 *
 * Every remote command carries the moment it was made on the page's steady clock (`madeAt`),
 * by which the program refuses one that reached it too late to be played. While the link is not
 * live (`linkState`: connecting, stalled, or too slow to play in time), nothing new leaves the
 * page, over the socket or as the hosting app's datagram: the program judges a hosted page's
 * datagrams by whether it hears that page's socket. Only note-offs go, which end what sounds
 * whenever they arrive. Whenever the link is live, the faders' values that the program has not
 * played go out again (ControllerPositions). The hosting app's own USB link is no part of the
 * Wi-Fi link.
 */
export class MidiSender {
    constructor({ state, connection, keptReleases, receipts, hostingApp, udpPath, effects, nextMidiEventId, now = () => performance.now() }) {
        Object.assign(this, { state, connection, keptReleases, hostingApp, udpPath, effects, nextMidiEventId, now });
        this.queuedControlChanges = new Map();
        this.queuedRelativeChanges = new Map();
        this.midiFlushTimer = 0;
        // The releases of momentary press notes that are still to come, by their timer.
        this.pendingPressReleases = new Map();
        // Whether each sounding note went over the hosting app's own link, by channel and note,
        // one entry a press (two controls may share a note).
        this.soundingNoteRoutes = new Map();
        this.positions = new ControllerPositions({ receipts, onUnplayed: () => this.catchUp() });

        state.subscribe('linkState', (linkState) => {
            if (linkState === 'live')
                this.catchUp();
        });
    }

    linkPlays() {
        return this.state.get('linkState') === 'live';
    }

    isNativeTransportInUse() {
        return this.state.get('nativeTransportInUse');
    }

    /** A hosted page on Wi-Fi whose app can send datagrams sends its commands that way first. */
    isUdpPathInUse() {
        return this.state.get('hosted') && this.state.get('activeMidiTransport') === 'wifi' && this.hostingApp.hasUdpPath();
    }

    canAttemptRemoteCommand() {
        return this.linkPlays() && (this.isUdpPathInUse() || this.connection.isOpen());
    }

    sendThroughHostingApp(method, channel, number, value, control, pulse) {
        if (this.hostingApp.sendNative(method, channel, number, value) && pulse)
            this.effects.afterControlMessageSent(control);
    }

    /**
     * Adds the event identifier and sends; true when the message left the page (a kept note-off
     * has not). The receipt, if given, is told whether the program played it (SocketReceipts).
     */
    sendRemoteMidiMessage(message, receipt = null) {
        message.eventId = this.nextMidiEventId();
        message.madeAt = this.now();

        const isNoteOff = message.action === 'note' && message.pressed !== true;

        if (!this.linkPlays() && !isNoteOff) {
            if (receipt !== null)
                receipt.onLost(false);

            return false;
        }

        if (this.isUdpPathInUse())
            return this.udpPath.send(message, receipt);

        return this.keptReleases.sendOverSocket(message, receipt);
    }

    /**
     * A note-off goes the way its note-on went: the route may change while a finger holds the note
     * (the program gives the output to the USB link, or takes it back), and the note sounds where
     * its note-on went. The program still takes a Wi-Fi note-off while the USB link has the output.
     */
    takesNativeRoute(configuration, pressed) {
        const key = configuration.midiChannel + ' ' + configuration.messageNumber;
        const routes = this.soundingNoteRoutes.get(key) || [];

        if (pressed === true) {
            const native = this.isNativeTransportInUse();
            this.soundingNoteRoutes.set(key, routes.concat(native));
            return native;
        }

        if (routes.length === 0)
            return this.isNativeTransportInUse();

        if (routes.length === 1)
            this.soundingNoteRoutes.delete(key);
        else
            this.soundingNoteRoutes.set(key, routes.slice(1));

        return routes[0];
    }

    sendControlNote(configuration, pressed, control) {
        if (this.takesNativeRoute(configuration, pressed)) {
            const sent = this.hostingApp.sendNative('sendNote', configuration.midiChannel, configuration.messageNumber, pressed === true);

            if (sent && pressed === true)
                this.effects.afterControlMessageSent(control);

            // The app's link went with the route: the program sends a note-off of a note nobody
            // holds on to the output, where it ends the note if it sounds there.
            if (sent || pressed === true || this.isNativeTransportInUse())
                return;
        }

        const sent = this.sendRemoteMidiMessage(noteMessage(configuration, pressed));

        if (sent && pressed === true)
            this.effects.afterControlMessageSent(control);
    }

    scheduleMidiFlush() {
        if (this.midiFlushTimer === 0)
            this.midiFlushTimer = setTimeout(() => this.flushQueuedMidiMessages(), displayFrameMs);
    }

    /** Over the hosting app's own link at once, else merged into its queue for the next flush. */
    queueChange(nativeMethod, merge, queue, configuration, amount, control) {
        if (this.isNativeTransportInUse()) {
            this.sendThroughHostingApp(nativeMethod, configuration.midiChannel, configuration.messageNumber, amount, control, true);
            return;
        }

        if (!this.canAttemptRemoteCommand())
            return;

        merge(queue, configuration, amount, control);
        this.scheduleMidiFlush();
    }

    sendControlChange(configuration, value, control) {
        if (!this.isNativeTransportInUse())
            this.positions.made(configuration, value);

        this.queueChange('sendControlChange', mergeControlChange, this.queuedControlChanges, configuration, value, control);
    }

    dispatchRelativeChange(configuration, delta, control) {
        this.queueChange('sendRelativeControlChange', mergeRelativeChange, this.queuedRelativeChanges, configuration, delta, control);
    }

    sendRelativeChange(configuration, delta, control) {
        const isReversedTempoBar = control && control.getAttribute('data-control-id') === 'cc-control-7' && configuration.reverseDirection === true;
        this.dispatchRelativeChange(configuration, isReversedTempoBar ? -delta : delta, control);
    }

    flushQueuedMidiMessages() {
        this.midiFlushTimer = 0;

        if (!this.canAttemptRemoteCommand()) {
            this.queuedControlChanges.clear();
            this.queuedRelativeChanges.clear();
            return;
        }

        // While the network is slow the values keep merging instead of piling up in the socket.
        if (!this.isUdpPathInUse() && this.connection.bufferedAmount() > maximumBufferedBytes) {
            this.scheduleMidiFlush();
            return;
        }

        const controlChanges = Array.from(this.queuedControlChanges.values());
        this.queuedControlChanges.clear();

        for (const entry of controlChanges) {
            if (this.sendRemoteMidiMessage(controlChangeMessage(entry), this.positions.receiptFor(entry.configuration, entry.value)))
                this.effects.afterControlMessageSent(entry.control);
        }

        const relativeChanges = Array.from(this.queuedRelativeChanges.values());
        this.queuedRelativeChanges.clear();

        for (const entry of relativeChanges) {
            if (entry.delta !== 0 && this.sendRemoteMidiMessage(relativeChangeMessage(entry)))
                this.effects.afterControlMessageSent(entry.control);
        }
    }

    /** While the link is live: the faders' newest values that the program has not played, as fresh commands at the next flush. */
    catchUp() {
        if (this.isNativeTransportInUse() || !this.canAttemptRemoteCommand())
            return;

        const positions = this.positions.unplayed();

        for (const { configuration, value } of positions)
            mergeControlChange(this.queuedControlChanges, configuration, value, null);

        if (positions.length > 0)
            this.scheduleMidiFlush();
    }

    sendMomentaryPressNote(configuration, control) {
        const pressConfiguration = Object.assign({}, configuration, { messageNumber: momentaryPressNoteNumber(configuration) });
        this.sendControlNote(pressConfiguration, true, control);

        const release = () => this.sendControlNote(pressConfiguration, false, control);
        const timer = setTimeout(() => {
            this.pendingPressReleases.delete(timer);
            release();
        }, 45);
        this.pendingPressReleases.set(timer, release);
    }

    /** Sends the releases of momentary press notes now, while the page can still send them. */
    releasePressNotesNow() {
        const releases = Array.from(this.pendingPressReleases);
        this.pendingPressReleases.clear();

        for (const [timer, release] of releases) {
            clearTimeout(timer);
            release();
        }
    }

    pressTempoLock(control) {
        this.sendMomentaryPressNote(control.controlConfiguration, control);
    }

    /** The callbacks through which the controls send. */
    controlCallbacks() {
        return {
            onNoteStart: (configuration, control) => this.sendControlNote(configuration, true, control),
            onNoteEnd: (configuration, control) => this.sendControlNote(configuration, false, control),
            onControlChange: (configuration, value, control) => this.sendControlChange(configuration, value, control),
            onRelativeChange: (configuration, steps, control) => this.sendRelativeChange(configuration, steps, control),
            onTempoStep: (configuration, step, control) => this.dispatchRelativeChange(configuration, step, control),
            onPressNote: (configuration, control) => this.sendMomentaryPressNote(configuration, control),
            onTempoLockToggle: (configuration, control) => this.pressTempoLock(control),
        };
    }
}
