/**
 * Brings the program's feedback values to the controls (unless the page uses the hosting
 * app's own link, whose feedback comes through the app), and has every control redrawn when
 * the global colour intensity changes.
 */
export class ControlFeedback {
    constructor(state, editor) {
        this.state = state;
        this.editor = editor;

        state.subscribe('globalColorIntensity', () => window.dispatchEvent(new CustomEvent('corvanta-global-colour-intensity-changed')));
    }

    applyById(id, velocity) {
        if (!this.state.get('nativeTransportInUse') && typeof id === 'string')
            this.editor.applyFeedback(id, velocity);
    }

    /** A list of `id` and `velocity` pairs, as the feedback state carries them. */
    applyValues(values) {
        if (!Array.isArray(values) || this.state.get('nativeTransportInUse'))
            return;

        for (const entry of values) {
            if (entry !== null && typeof entry === 'object')
                this.applyById(entry.id, entry.velocity);
        }
    }
}
