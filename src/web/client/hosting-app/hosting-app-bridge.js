/** A hosting app's object counts only when it can at least send notes. */
export function isHostingApp(candidate) {
    return candidate !== null && typeof candidate === 'object' && typeof candidate.sendNote === 'function';
}

/** The six values the app's `sendWifiMidi` takes for one remote command, in its order. */
export function wifiMidiArguments(message) {
    const controlId = typeof message.controlId === 'string' ? message.controlId : '';

    if (message.action === 'note')
        return [message.eventId, 'note', controlId, message.channel, message.noteNumber, message.pressed === true ? 127 : 0];
    if (message.action === 'relative-cc')
        return [message.eventId, 'relative-cc', controlId, message.channel, message.controllerNumber, message.delta];

    return [message.eventId, 'cc', controlId, message.channel, message.controllerNumber, message.value];
}

/**
 * The page's side of a hosting app, an app that loads the page into its web view and can
 * carry its MIDI over its own USB link or as UDP datagrams. The app's methods are called only
 * through here: a method that is missing or throws counts as a failed call, and only texts
 * from the app are shown.
 */
export class HostingAppBridge {
    constructor(nativeMidi, state, status) {
        this.nativeMidi = isHostingApp(nativeMidi) ? nativeMidi : null;
        this.state = state;
        this.status = status;
    }

    has(method) {
        return this.nativeMidi !== null && typeof this.nativeMidi[method] === 'function';
    }

    /** { called, result }: called is false when the method is missing or threw. */
    call(method, ...args) {
        if (!this.has(method))
            return { called: false, result: undefined };

        try {
            return { called: true, result: this.nativeMidi[method](...args) };
        } catch (error) {
            return { called: false, result: undefined };
        }
    }

    /** Sends one message over the app's own MIDI link; false when the app did not send it. */
    sendNative(method, channel, number, value) {
        const { called, result } = this.call(method, channel, number, value);

        if (called && result !== false)
            return true;

        const appStatus = this.call('getUsbMidiStatus').result;
        this.state.set('nativeUsbStatus', typeof appStatus === 'string' && appStatus !== '' ? appStatus : 'USB MIDI \u00b7 Send failed');
        this.status.setStatusText(this.state.get('nativeUsbStatus'));
        return false;
    }

    hasUdpPath() {
        return this.has('sendWifiMidi');
    }

    /** Hands a remote command to the app as a datagram; false (send it over the WebSocket now) unless the app says it went. */
    sendWifiMidi(message) {
        const { called, result } = this.call('sendWifiMidi', ...wifiMidiArguments(message));
        return called && Boolean(result);
    }

    isUsbMidiConnected() {
        return this.call('isUsbMidiConnected').result === true;
    }

    hapticTick(intensity) {
        this.call('hapticTick', intensity);
    }

    setWifiMidiActive(active) {
        this.call('setWifiMidiActive', active);
    }

    /** A hosted page's socket says so when it opens, so that the program counts the app's connection. */
    registerSession(connection) {
        if (this.nativeMidi !== null)
            connection.send(JSON.stringify({ action: 'native-session' }));
    }
}
