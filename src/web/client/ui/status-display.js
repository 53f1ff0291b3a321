const toastDurationMs = 2000;
// A sentence of twenty words or more, read in the middle of playing.
const notSavedToastDurationMs = 8000;

/**
 * The status label (shown only in a hosted page, and not while the program is unavailable)
 * and the toast in the middle of the surface, or below the middle while a cover hides the
 * surface, so that the cover's own lines stay readable.
 */
export class StatusDisplay {
    constructor(state, label, toast) {
        this.state = state;
        this.label = label;
        this.toast = toast;
        this.toastTimer = 0;

        this.showLabel(!state.get('programUnreachable'));
        state.subscribe('programUnreachable', (unreachable) => this.showLabel(!unreachable));
        this.placeToast(state.get('surfaceCovered'));
        state.subscribe('surfaceCovered', (covered) => this.placeToast(covered));
    }

    placeToast(surfaceCovered) {
        this.toast.classList.toggle('is-below-cover', surfaceCovered);
    }

    showLabel(programAvailable) {
        const visible = programAvailable && this.state.get('hosted');
        this.label.hidden = !visible;
        this.label.disabled = !visible;
    }

    setStatusText(text) {
        this.label.textContent = text;
    }

    showToast(text, durationMs = toastDurationMs) {
        this.toast.textContent = text;
        this.toast.hidden = false;
        clearTimeout(this.toastTimer);
        this.toastTimer = setTimeout(() => {
            this.toastTimer = 0;
            this.toast.hidden = true;
        }, durationMs);
    }

    /** The program's sentence for a change it holds but could not save, shown long enough to be read, in a hosted page too. */
    reportNotSaved(text) {
        this.showToast(text, notSavedToastDurationMs);
    }

    /** In a browser page the status label is hidden, so an error of the user's action also goes to the toast. */
    reportUserError(text) {
        this.setStatusText(text);

        if (!this.state.get('hosted'))
            this.showToast(text);
    }
}
