/** Buttons send notes; faders, knobs and the tempo bar send control changes. */
export function sendsNotes(kind) {
    return kind === 'user-button' || kind === 'control-button';
}
