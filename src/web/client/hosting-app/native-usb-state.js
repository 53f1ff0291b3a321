import { PageRequests } from '../connection/page-requests.js';
import { LatestStateReporter } from '../shared/latest-state-reporter.js';

/**
 * The hosting app's USB MIDI link as the program learns it: reported after the app's session
 * registers and on every status call of the app, and before a switch of the connection mode.
 * The program's answer sets the transport when it changed.
 */
export function createNativeUsbStateReporter({ requests, hostingApp, state, connectionMode, refreshFeedbackState }) {
    const reporter = new LatestStateReporter({
        async send(connected) {
            const response = await requests.postJson('/api/native-usb-midi-state', { connected });

            if (!response.ok)
                return null;

            const reply = await PageRequests.readJsonObject(response);
            return reply !== null && reply.ok === true ? reply : null;
        },
        apply(reply) {
            const transport = reply.activeConnection === 'usb' ? 'usb' : 'wifi';

            if (transport === state.get('activeMidiTransport'))
                return;

            connectionMode.applyActiveConnection(transport);

            if (transport === 'wifi')
                refreshFeedbackState();
        },
    });

    return {
        /** Reports the given state, or the app's own when none is given. */
        reportNativeUsbMidiState(connected) {
            if (!state.get('hosted'))
                return Promise.resolve();

            return reporter.report(typeof connected === 'boolean' ? connected : hostingApp.isUsbMidiConnected());
        },
    };
}
