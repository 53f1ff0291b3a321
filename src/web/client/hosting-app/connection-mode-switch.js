import { PageRequests } from '../connection/page-requests.js';
import { errorTextOf, notSavedText } from '../shared/reply-texts.js';

/**
 * The switch between the program's Wi-Fi and USB connection modes, from a click on the status
 * label of a hosted page, after the user confirms it.
 */
export class ConnectionModeSwitch {
    constructor({ label, state, requests, dialogs, status, hostingApp, usbState, connectionMode, refreshFeedbackState }) {
        Object.assign(this, { state, requests, dialogs, status, hostingApp, usbState, connectionMode, refreshFeedbackState });
        this.switching = false;
        label.addEventListener('click', () => this.switchConnectionMode());
    }

    async switchConnectionMode() {
        if (!this.state.get('hosted') || this.switching)
            return;

        this.switching = true;

        try {
            await this.run();
        } finally {
            this.switching = false;
        }
    }

    async run() {
        const target = this.state.get('activeMidiTransport') === 'usb' ? 'wifi' : 'usb';

        if (target === 'usb' && !this.hostingApp.isUsbMidiConnected()) {
            await this.dialogs.showMessage('Connect USB MIDI first.');
            return;
        }

        if (!(await this.dialogs.confirm('Switch Corvanta to ' + (target === 'usb' ? 'USB MIDI' : 'Wi-Fi MIDI') + '?')))
            return;

        await this.usbState.reportNativeUsbMidiState();
        this.connectionMode.connectionModeVersion += 1;
        let reply = null;

        try {
            const response = await this.requests.postJson('/api/connection-mode', { mode: target });
            reply = await PageRequests.readJsonObject(response);

            if (!response.ok || reply === null || reply.ok !== true) {
                const error = errorTextOf(reply, 'Could not change MIDI mode.');
                await this.dialogs.showMessage(error);
                return;
            }
        } catch (error) {
            await this.dialogs.showMessage('Could not change MIDI mode.');
            return;
        }

        const transport = reply.activeConnection === 'usb' ? 'usb' : 'wifi';
        this.connectionMode.applyActiveConnection(transport);

        // The mode is in force either way; the user hears when the program could not keep it.
        const notSaved = notSavedText(reply);

        if (notSaved !== null)
            this.status.reportNotSaved(notSaved);

        if (transport === 'wifi')
            this.refreshFeedbackState();
    }
}
