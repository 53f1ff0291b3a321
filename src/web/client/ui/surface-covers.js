/**
 * What can cover the control surface: the page's dialogs (the control editor, the questions and
 * messages of a mode switch), the settings panel, and the covers shown while the program cannot
 * be reached or the USB route has the output. The moment one of them shows, every control held
 * under it lets go, not only the one that opened it: a finger behind a cover can no longer be
 * seen to play, and its lift may never reach the control.
 */
export class SurfaceCovers {
    constructor({ covers, onCovered }) {
        Object.assign(this, { covers, onCovered });
    }

    static isShown(element) {
        return element.tagName === 'DIALOG' ? element.open : !element.hidden;
    }

    listen() {
        const observer = new MutationObserver((records) => {
            if (records.some((record) => SurfaceCovers.isShown(record.target)))
                this.onCovered();
        });

        for (const cover of this.covers)
            observer.observe(cover, { attributes: true, attributeFilter: ['open', 'hidden'] });
    }
}
