import { clamp } from '../shared/clamp.js';

/**
 * A number from the hosting app as a whole MIDI value within minimum..maximum; null for
 * anything that is not a number (or a text holding one).
 */
export function appMidiNumber(value, minimum, maximum) {
    const number = typeof value === 'number' ? value : (typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN);
    return Number.isFinite(number) ? clamp(Math.trunc(number), minimum, maximum) : null;
}

/**
 * The functions a hosting app calls on the page. Every argument is checked, since the app
 * is outside the page: texts are only shown as text, and MIDI numbers are whole and in range.
 */
export function installHostingAppFunctions(target, handlers) {
    target.corvantaAcknowledgeUdpMidi = (eventId) => {
        if (typeof eventId === 'string')
            handlers.acknowledgeUdpMidi(eventId);
    };

    target.corvantaReceiveNativeMidi = (channel, note, velocity) => {
        const values = [appMidiNumber(channel, 1, 16), appMidiNumber(note, 0, 127), appMidiNumber(velocity, 0, 127)];

        if (!values.includes(null))
            handlers.receiveNativeMidi(...values);
    };

    target.corvantaSetNativeMidiStatus = (text, connected) => {
        handlers.setNativeMidiStatus(typeof text === 'string' && text !== '' ? text : 'USB MIDI', connected === true);
    };

    target.corvantaHandleNetworkAvailable = () => handlers.networkAvailable();
    target.corvantaHandleNetworkUnavailable = () => handlers.networkUnavailable();
}
