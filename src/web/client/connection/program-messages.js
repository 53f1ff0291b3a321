import { errorTextOf } from '../shared/reply-texts.js';

/** Reads a socket message; anything that is not a JSON object gives null. */
export function parseSocketMessage(data) {
    if (typeof data !== 'string')
        return null;

    try {
        const message = JSON.parse(data);
        return message !== null && typeof message === 'object' && !Array.isArray(message) ? message : null;
    } catch (error) {
        return null;
    }
}

/** Hands what arrives over the WebSocket to the unit it concerns. */
export class ProgramMessages {
    constructor({ controlFeedback, tomberBrowsers, status, connectionMode, controlMappings, onNativeSession, onHeartbeat }) {
        Object.assign(this, { controlFeedback, tomberBrowsers, status, connectionMode, controlMappings, onNativeSession, onHeartbeat });
    }

    handleSocketMessage(data) {
        const message = parseSocketMessage(data);

        if (message === null)
            return;

        if (message.type === 'midi-feedback-changed') {
            this.controlFeedback.applyById(message.id, message.velocity);
            return;
        }

        if (message.type === 'tomber-state-changed') {
            this.tomberBrowsers.handleStateChanged(message);
            return;
        }

        if (message.type === 'heartbeat') {
            this.onHeartbeat(message);
            return;
        }

        if (message.type === 'control-mappings-changed') {
            this.controlMappings.followRevision(message.revision);
            return;
        }

        // A push of a kind this page does not know is not an answer to one of its commands.
        if (typeof message.type === 'string')
            return;

        // The program counts the hosting app's session now, and learns its USB link afresh.
        if (message.nativeSession === true) {
            this.onNativeSession();
            return;
        }

        // The program says why it refused: no output chosen, the USB route in force, ...
        if (message.ok !== true) {
            this.status.reportUserError(errorTextOf(message, 'MIDI output unavailable'));
            this.connectionMode.refreshAfterRefusal();
        }
    }
}
