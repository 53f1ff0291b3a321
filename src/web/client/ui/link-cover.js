// What the cover says for each state of the link (the page state's `linkCover`). Only
// "unavailable" means the program may not be running; in the others it runs and the network
// between it and this device is what fails.
export const linkCoverTexts = Object.freeze({
    unavailable: ['Corvanta unavailable', 'Start Corvanta on your computer.'],
    connecting: ['Connecting…', 'Reaching Corvanta on your computer.'],
    stalled: ['Network stalled', 'Corvanta is running, but the network is not passing.'],
    slow: ['Network too slow', 'Corvanta is running, but the network is too slow to play in time.'],
});

// A fresh socket is usually live within a few milliseconds: the connecting cover that comes over
// a surface nothing covered stays unseen and unsaid this long, so that it does not flash.
export const connectingShowsAfterMs = 150;

/**
 * Shows the link's cover with its state's text, announced to assistive technology (the cover
 * is an alert, which speaks its text when it changes), and makes the controls under any cover of
 * the surface inert at once, so that neither a finger nor a keyboard reaches them.
 *
 * The connecting cover that comes over an uncovered surface covers it at once but is pending for
 * a moment: see-through (the style sheet) and without its text, so that nothing flashes and
 * nothing is announced for a socket that is live at once; then its text is set and it fades in.
 * Any other change of cover, to connecting as well, shows the new one at once: the surface was
 * covered all along, and a cover once seen never turns see-through over the inert controls.
 */
export class LinkCover {
    constructor({ state, overlay, title, detail, inertTargets, timers = globalThis }) {
        Object.assign(this, { overlay, title, detail, inertTargets, timers });
        this.pendingTimer = 0;
        this.show(state.get('linkCover'));
        state.subscribe('linkCover', (cover) => this.show(cover));
        this.setInert(state.get('surfaceCovered'));
        state.subscribe('surfaceCovered', (covered) => this.setInert(covered));
    }

    show(cover) {
        const pending = this.overlay.hasAttribute('data-link-cover-pending');
        const wasShown = !this.overlay.hidden && !pending;
        this.timers.clearTimeout(this.pendingTimer);
        this.pendingTimer = 0;

        if (cover === null) {
            this.overlay.hidden = true;
            this.overlay.removeAttribute('data-link-cover');
            this.overlay.removeAttribute('data-link-cover-pending');
            return;
        }

        this.overlay.setAttribute('data-link-cover', cover);
        this.overlay.hidden = false;

        if (cover === 'connecting' && !wasShown) {
            this.overlay.setAttribute('data-link-cover-pending', '');
            this.setTexts('', '');
            this.pendingTimer = this.timers.setTimeout(() => this.reveal(cover), connectingShowsAfterMs);
            return;
        }

        this.reveal(cover);
    }

    reveal(cover) {
        this.pendingTimer = 0;
        this.overlay.removeAttribute('data-link-cover-pending');
        this.setTexts(...linkCoverTexts[cover]);
    }

    setTexts(title, detail) {
        this.title.textContent = title;
        this.detail.textContent = detail;
    }

    setInert(covered) {
        for (const target of this.inertTargets)
            target.inert = covered;
    }
}
