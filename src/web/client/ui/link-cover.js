// What the cover says for each state of the link (the page state's `linkCover`). Only
// "unavailable" means the program may not be running; in the others it runs and the network
// between it and this device is what fails.
export const linkCoverTexts = Object.freeze({
    unavailable: ['Corvanta unavailable', 'Start Corvanta on your computer.'],
    connecting: ['Connecting…', 'Reaching Corvanta on your computer.'],
    stalled: ['Network stalled', 'Corvanta is running, but the network is not passing.'],
    slow: ['Network too slow', 'Corvanta is running, but the network is too slow to play in time.'],
});

/**
 * Shows the link's cover with its state's text, announced to assistive technology (the cover
 * is an alert), and makes the controls under any cover of the surface inert at once, so that
 * neither a finger nor a keyboard reaches them. A fresh socket is usually live within a few
 * milliseconds: the connecting cover's look fades in late (in the style sheet), so that it does
 * not flash in that common case, while the surface under it is inert from the first moment.
 */
export class LinkCover {
    constructor({ state, overlay, title, detail, inertTargets }) {
        Object.assign(this, { overlay, title, detail, inertTargets });
        this.show(state.get('linkCover'));
        state.subscribe('linkCover', (cover) => this.show(cover));
        this.setInert(state.get('surfaceCovered'));
        state.subscribe('surfaceCovered', (covered) => this.setInert(covered));
    }

    show(cover) {
        if (cover === null) {
            this.overlay.hidden = true;
            this.overlay.removeAttribute('data-link-cover');
            return;
        }

        const [title, detail] = linkCoverTexts[cover];
        this.title.textContent = title;
        this.detail.textContent = detail;
        this.overlay.setAttribute('data-link-cover', cover);
        this.overlay.hidden = false;
    }

    setInert(covered) {
        for (const target of this.inertTargets)
            target.inert = covered;
    }
}
