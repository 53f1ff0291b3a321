import { PageRequests, stateRequestTimeoutMs } from './page-requests.js';

const bridgeFailureThreshold = 3;

/**
 * Whether the program can be reached: after three failed checks in a row with no open socket
 * the page is marked unavailable and covered; any successful check or socket open restores it.
 */
export class BridgeAvailability {
    constructor({ state, requests, connection, connectionMode, overlay }) {
        Object.assign(this, { state, requests, connection, connectionMode });
        this.consecutiveBridgeAvailabilityFailures = 0;
        this.availabilityCheck = null;

        // Also shown while an open socket has gone quiet (ProgramSilence): the lost connection's cover.
        state.subscribe('programUnreachable', (unreachable) => {
            overlay.hidden = !unreachable;
        });
    }

    restoreAvailability() {
        this.consecutiveBridgeAvailabilityFailures = 0;
        this.state.set('bridgeUnavailable', false);
    }

    countAvailabilityFailure() {
        this.consecutiveBridgeAvailabilityFailures += 1;

        if (this.consecutiveBridgeAvailabilityFailures >= bridgeFailureThreshold && !this.connection.isOpen())
            this.state.set('bridgeUnavailable', true);
    }

    /** At most one check runs; a caller meanwhile shares it. A reachable program also brings the connection mode. */
    checkBridgeAvailability() {
        if (this.availabilityCheck !== null)
            return this.availabilityCheck;

        const version = this.connectionMode.connectionModeVersion;

        this.availabilityCheck = (async () => {
            let response = null;

            try {
                response = await this.requests.fetchWithTimeout('/api/connection-state', {}, stateRequestTimeoutMs);
            } catch (error) {
                response = null;
            }

            if (response === null || !response.ok) {
                this.countAvailabilityFailure();
                return false;
            }

            this.restoreAvailability();
            // A check for the program is no mode refresh: the status text stays while the mode does.
            this.connectionMode.applyConnectionStateReply(await PageRequests.readJsonObject(response), version, true);

            if (!this.state.get('nativeTransportInUse'))
                this.connection.connect();

            return true;
        })().finally(() => {
            this.availabilityCheck = null;
        });

        return this.availabilityCheck;
    }
}
