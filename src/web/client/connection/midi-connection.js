const initialReconnectDelayMs = 500;
const maximumReconnectDelayMs = 3000;

export function nextReconnectDelay(delayMs) {
    return Math.min(maximumReconnectDelayMs, Math.round(delayMs * 1.5));
}

/**
 * The one WebSocket to the program: opens it, reopens a lost one after a growing delay, and
 * tells its owner when a new one is being opened (onConnecting), when it opens, closes,
 * receives, and when the page dropped it itself (onDropped, in place of a close). Handlers of a
 * replaced socket do nothing.
 */
export class MidiConnection {
    constructor(callbacks) {
        this.callbacks = callbacks;
        this.socket = null;
        this.reconnectTimer = 0;
        this.reconnectDelayMs = initialReconnectDelayMs;
        this.suspended = false;
    }

    static socketUrl() {
        return 'ws://' + window.location.host + '/ws';
    }

    isOpen() {
        return this.socket !== null && this.socket.readyState === WebSocket.OPEN;
    }

    /** No socket and no reconnect on its way. */
    isIdle() {
        return this.socket === null && this.reconnectTimer === 0;
    }

    /** Sends a text frame; false when no socket is open. */
    send(text) {
        if (!this.isOpen())
            return false;

        this.socket.send(text);
        return true;
    }

    bufferedAmount() {
        return this.socket === null ? 0 : this.socket.bufferedAmount;
    }

    connect() {
        // A reply that was already on its way when the page was hidden must not reopen the socket.
        if (this.suspended)
            return;

        const current = this.socket;

        if (current !== null && (current.readyState === WebSocket.OPEN || current.readyState === WebSocket.CONNECTING))
            return;

        let socket;

        try {
            socket = new WebSocket(MidiConnection.socketUrl());
        } catch (error) {
            this.scheduleReconnect();
            return;
        }

        this.socket = socket;
        this.callbacks.onConnecting();

        socket.onopen = () => {
            if (this.socket !== socket)
                return;

            this.reconnectDelayMs = initialReconnectDelayMs;
            this.callbacks.onOpen();
        };

        socket.onerror = () => {
            if (this.socket === socket)
                socket.close();
        };

        socket.onclose = () => {
            if (this.socket !== socket)
                return;

            this.socket = null;
            this.scheduleReconnect();
            this.callbacks.onClose();
        };

        socket.onmessage = (event) => {
            if (this.socket === socket)
                this.callbacks.onMessage(event.data);
        };
    }

    /** Closes the socket without a reconnect: its handlers are detached first. */
    close() {
        const socket = this.socket;

        if (socket === null)
            return;

        this.callbacks.onDropped();

        socket.onopen = null;
        socket.onclose = null;
        socket.onerror = null;
        socket.onmessage = null;
        this.socket = null;

        try {
            socket.close();
        } catch (error) {
            // Already closing.
        }
    }

    /** Drops the socket, whatever it reads, for a new one at once. */
    reconnect() {
        this.close();
        this.connect();
    }

    scheduleReconnect() {
        clearTimeout(this.reconnectTimer);
        this.reconnectTimer = setTimeout(() => {
            this.reconnectTimer = 0;
            this.connect();
        }, this.reconnectDelayMs);
        this.reconnectDelayMs = nextReconnectDelay(this.reconnectDelayMs);
    }

    /** While the page is hidden: no socket and no reconnect. */
    suspend() {
        this.suspended = true;
        clearTimeout(this.reconnectTimer);
        this.reconnectTimer = 0;
        this.close();
    }

    resume() {
        this.suspended = false;
    }
}
