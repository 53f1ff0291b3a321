import { createPoll } from '../shared/poll.js';
import { PageRequests, stateRequestTimeoutMs } from './page-requests.js';

const bridgeFailureThreshold = 3;
const stalledCheckPeriodMs = 1000;

/**
 * Whether the program can be reached: after three failed checks in a row with no open socket
 * the page is marked unavailable and covered; any successful check or socket open restores it.
 *
 * It is also the page's way back from a stall. A stalled socket may read open for long after
 * the network is back: TCP retries ever more rarely, and nothing comes on it until it does. So
 * while the link is stalled the program is checked every second, each check a request of its
 * own with a time-out (a fresh connection, not one waiting on a retry), and once one succeeds
 * the stalled socket is dropped and a new one opened at once. The cover stays until the new
 * socket is live (LinkHealth).
 */
export class BridgeAvailability {
    constructor({ state, requests, connection, connectionMode }) {
        Object.assign(this, { state, requests, connection, connectionMode });
        this.consecutiveBridgeAvailabilityFailures = 0;
        this.availabilityCheck = null;
        this.stalledPoll = createPoll(stalledCheckPeriodMs, () => this.checkBridgeAvailability());

        state.subscribe('linkState', (linkState) => {
            if (linkState === 'stalled')
                this.stalledPoll.start();
            else
                this.stalledPoll.stop();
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

            if (this.state.get('nativeTransportInUse'))
                return true;

            if (this.state.get('linkState') === 'stalled')
                this.connection.reconnect();
            else
                this.connection.connect();

            return true;
        })().finally(() => {
            this.availabilityCheck = null;
        });

        return this.availabilityCheck;
    }
}
