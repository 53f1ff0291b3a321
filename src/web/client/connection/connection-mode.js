import { PageRequests, stateRequestTimeoutMs } from './page-requests.js';

const refusalRefreshIntervalMs = 1000;

/**
 * The program's connection mode (Wi-Fi or the USB surface) as the page learns it: the
 * transport, the app's Wi-Fi flag, the status text, and the overlay that covers a browser
 * page while the program listens to the USB surface only.
 */
export class ConnectionMode {
    constructor({ state, requests, status, hostingApp, connection, webMidiOverlay }) {
        Object.assign(this, { state, requests, status, hostingApp, connection });
        // Replies requested before the latest mode change are ignored.
        this.connectionModeVersion = 0;
        // The mode last applied, against which a refresh that keeps the shown text compares.
        this.shownTransport = null;
        this.refusalRefresh = null;
        this.lastRefusalRefreshTime = -Infinity;

        state.subscribe('usbCoverShown', (shown) => {
            webMidiOverlay.hidden = !shown;
        });
    }

    /**
     * Every mode refresh shows the mode's text again, so that an error text does not outlast
     * the reconnects and restarts after it; the refresh that a refusal asked for, and the
     * program's availability check, leave the text that is shown while the mode stays the same.
     */
    applyActiveConnection(activeConnection, keepsTextOfSameMode = false) {
        const transport = activeConnection === 'usb' ? 'usb' : 'wifi';
        const hosted = this.state.get('hosted');
        this.state.set('activeMidiTransport', transport);
        this.hostingApp.setWifiMidiActive(transport === 'wifi');

        if (!(keepsTextOfSameMode && transport === this.shownTransport))
            this.status.setStatusText(transport === 'usb' ? this.state.get('nativeUsbStatus') : 'Wi-Fi MIDI');

        this.shownTransport = transport;

        if (hosted && transport === 'wifi')
            this.connection.connect();
    }

    /** Applies a connection-state reply unless the mode was changed after it was requested. */
    applyConnectionStateReply(reply, requestedVersion, keepsTextOfSameMode) {
        if (reply === null || reply.ok !== true || requestedVersion !== this.connectionModeVersion)
            return;

        this.applyActiveConnection(reply.activeConnection, keepsTextOfSameMode);
    }

    /**
     * After a refused command the mode is asked again, since the usual cause is a switch to
     * the USB surface; a drag that is refused at every frame asks at most once a second.
     */
    refreshAfterRefusal() {
        const now = performance.now();

        if (this.refusalRefresh !== null || now - this.lastRefusalRefreshTime < refusalRefreshIntervalMs)
            return;

        this.lastRefusalRefreshTime = now;
        this.refusalRefresh = this.refreshConnectionMode(true).finally(() => {
            this.refusalRefresh = null;
        });
    }

    async refreshConnectionMode(afterRefusal = false) {
        const version = this.connectionModeVersion;

        try {
            const response = await this.requests.fetchWithTimeout('/api/connection-state', {}, stateRequestTimeoutMs);

            if (response.ok)
                this.applyConnectionStateReply(await PageRequests.readJsonObject(response), version, afterRefusal);
        } catch (error) {
            // The next check or socket open asks again.
        }
    }
}
