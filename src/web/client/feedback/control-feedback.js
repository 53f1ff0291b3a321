const nextDisplayFrame = (callback) => requestAnimationFrame(callback);

/**
 * Brings the program's feedback values to the controls (unless the page uses the hosting
 * app's own link, whose feedback comes through the app), and has every control redrawn when
 * the global colour intensity changes.
 *
 * A value is drawn at the next display frame, not as it arrives: the arranger may report
 * hundreds of changes at once, and drawing each on the thread that also handles the touches
 * would hold back a tap made meanwhile. Arriving costs a map entry, the newest value for its
 * target; the frame draws each noted target once, however many values came for it.
 *
 * The rule of order: the WebSocket's pushes, the feedback state's values and the hosting app's
 * channel-and-note feedback are noted in one queue in the order they arrive, a later value for a
 * target taking the place of the earlier one and its turn at the end, and the frame draws the
 * queue in that order. So whichever way values reach a control, the last to arrive is the one it
 * shows, as when each was drawn at once. What this does not cover: while the page is hidden no
 * frame comes, and the values wait (at most one a control or a channel and note) until it shows
 * again; a value of no number is dropped as it arrives, so it never takes the place of a good one.
 */
export class ControlFeedback {
    constructor(state, editor, requestFrame = nextDisplayFrame) {
        this.state = state;
        this.editor = editor;
        this.requestFrame = requestFrame;
        this.noted = new Map();
        this.frameRequested = false;

        state.subscribe('globalColorIntensity', () => window.dispatchEvent(new CustomEvent('corvanta-global-colour-intensity-changed')));
    }

    applyById(id, velocity) {
        if (!this.state.get('nativeTransportInUse') && typeof id === 'string')
            this.note('id ' + id, { id, velocity });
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

    /** Feedback the hosting app received on its own USB MIDI link, by channel and note. */
    applyByNote(channel, note, velocity) {
        this.note('note ' + channel + ' ' + note, { channel, note, velocity });
    }

    note(target, value) {
        if (typeof value.velocity !== 'number' || !Number.isFinite(value.velocity))
            return;

        this.noted.delete(target);
        this.noted.set(target, value);

        if (!this.frameRequested) {
            this.frameRequested = true;
            this.requestFrame(() => this.drawNoted());
        }
    }

    drawNoted() {
        const values = Array.from(this.noted.values());
        this.noted.clear();
        this.frameRequested = false;

        for (const { id, channel, note, velocity } of values) {
            if (id !== undefined)
                this.editor.applyFeedback(id, velocity);
            else
                this.editor.applyMidiFeedback(channel, note, velocity);
        }
    }
}
