import { createPoll } from '../shared/poll.js';

const feedbackPollMs = 2000;
const availabilityPollMs = 3000;

/**
 * The two polls, and what happens when the page is hidden, shown again, or the device's
 * network comes and goes.
 */
export class PageLifecycle {
    constructor({ state, connection, link, requests, configurationClient, settings, connectionMode, availability, udpPath, releaseControls }) {
        Object.assign(this, { state, connection, link, requests, configurationClient, settings, connectionMode, availability, udpPath, releaseControls });
        this.feedbackPoll = createPoll(feedbackPollMs, () => settings.refreshFeedbackState());
        this.availabilityPoll = createPoll(availabilityPollMs, () => availability.checkBridgeAvailability());
    }

    startPolling() {
        this.feedbackPoll.start();
        this.availabilityPoll.start();
    }

    stopPolling() {
        this.feedbackPoll.stop();
        this.availabilityPoll.stop();
    }

    /**
     * The page cannot be played any more (hidden: the screen locked, another app in front, or
     * leaving): every held control lets go as a lift would, while the socket is still there, and
     * commands still waiting for a datagram's acknowledgement get their WebSocket copy at once.
     */
    letGo() {
        this.releaseControls();
        this.udpPath.sendWaitingOverSocket();
    }

    handlePageHide() {
        this.letGo();
        this.stopPolling();
        this.connection.suspend();
        this.requests.abortAll();
        this.configurationClient.abortAll();
    }

    /**
     * After the page comes back (back/forward cache, or visible again) the connection and both
     * polls resume. A hosted page reconnects on its USB link too: the program counts the app's
     * session by its socket.
     */
    resumeAfterHide() {
        this.connection.resume();
        this.startPolling();

        if (this.connection.isIdle())
            this.connection.connect();
    }

    listen() {
        window.addEventListener('pagehide', () => this.handlePageHide());

        window.addEventListener('pageshow', (event) => {
            if (!event.persisted)
                return;

            this.resumeAfterHide();
            this.settings.refreshFeedbackState();
            this.connectionMode.refreshConnectionMode();
        });

        document.addEventListener('visibilitychange', () => {
            // A page may be hidden for long without being left, and no lift may ever reach it.
            if (document.visibilityState !== 'visible') {
                this.letGo();
                return;
            }

            this.handleVisibleAgain();
        });

        window.addEventListener('online', () => this.handleNetworkOnline());
        window.addEventListener('offline', () => this.availability.checkBridgeAvailability());
    }

    /**
     * Shown again: a socket on which the program is still heard is kept, so that the next press
     * plays at once. Any other may have died while the page was hidden (its timers stood still,
     * so it may not yet read as stalled): it is replaced, and the surface stays covered
     * (connecting) until the new socket is live, so that no press is lost without a sign.
     */
    handleVisibleAgain() {
        this.connection.resume();

        if (!this.link.isLiveNow())
            this.connection.reconnect();

        this.resumeAfterHide();
    }

    /** The device's network is back (the browser says so, or the hosting app): reconnect at once. */
    handleNetworkOnline() {
        if (this.state.get('nativeTransportInUse'))
            return;

        this.connection.reconnect();
        this.availability.checkBridgeAvailability();
    }
}
