// The page's MIDI commands as the program takes them: their event identifiers, the merging of
// queued control changes, and the messages themselves.

import { clamp } from '../shared/clamp.js';

export function makeMidiEventSessionId(cryptoObject, nowMs, randomNumber) {
    if (cryptoObject && typeof cryptoObject.randomUUID === 'function')
        return cryptoObject.randomUUID();

    const randomText = randomNumber.toString(36);
    const point = randomText.indexOf('.');
    const digits = point >= 0 ? randomText.slice(point + 1) : randomText;
    return nowMs.toString(36) + '-' + (digits === '' ? '0' : digits);
}

export function createMidiEventIdSource(sessionId) {
    let sequence = 0;
    return () => sessionId + '-midi-' + (++sequence);
}

export function queueKey(configuration) {
    return configuration.midiChannel + ':' + configuration.messageNumber;
}

/** The newest value of a channel and number replaces the queued one and keeps its place. */
export function mergeControlChange(queue, configuration, value, control) {
    queue.set(queueKey(configuration), { configuration, value, control });
}

/** Deltas of one channel and number add up, held within what one relative message can carry. */
export function mergeRelativeChange(queue, configuration, delta, control) {
    const key = queueKey(configuration);
    const queued = queue.get(key);
    const sum = clamp((queued ? queued.delta : 0) + delta, -63, 63);
    queue.set(key, { configuration, delta: sum, control });
}

export function noteMessage(configuration, pressed) {
    return {
        action: 'note',
        controlId: configuration.id,
        noteNumber: configuration.messageNumber,
        channel: configuration.midiChannel,
        pressed: pressed === true,
    };
}

export function controlChangeMessage(entry) {
    return {
        action: 'cc',
        controlId: entry.configuration.id,
        controllerNumber: entry.configuration.messageNumber,
        channel: entry.configuration.midiChannel,
        value: entry.value,
    };
}

export function relativeChangeMessage(entry) {
    return {
        action: 'relative-cc',
        controlId: entry.configuration.id,
        controllerNumber: entry.configuration.messageNumber,
        channel: entry.configuration.midiChannel,
        delta: entry.delta,
    };
}

export function momentaryPressNoteNumber(configuration) {
    const number = Number(configuration.pressNoteNumber);
    return clamp(Number.isFinite(number) && configuration.pressNoteNumber !== null ? Math.round(number) : 115, 0, 127);
}
