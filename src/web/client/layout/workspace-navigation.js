export const upperWorkspacePages = ['mixer', 'main', 'browsers'];

/** Shows the mixer, main or browsers page of the upper workspace, and the mode buttons that switch them. */
export class WorkspaceNavigation {
    constructor({ state, track, mixerButton, browsersButton }) {
        Object.assign(this, { state, track, mixerButton, browsersButton });

        state.subscribe('upperWorkspacePage', (page) => this.render(page));
        state.subscribe('programUnreachable', (unavailable) => {
            mixerButton.disabled = unavailable;
            browsersButton.disabled = unavailable;
        });

        mixerButton.addEventListener('click', () => this.toggle('mixer'));
        browsersButton.addEventListener('click', () => this.toggle('browsers'));
        document.addEventListener('keydown', (event) => {
            // Escape in an open dialog closes that dialog only.
            if (event.key === 'Escape' && document.querySelector('dialog[open]') === null)
                this.setUpperWorkspacePage('main');
        });
    }

    /** The only way to change the page; other values than "mixer", "main" and "browsers" are ignored. */
    setUpperWorkspacePage(page) {
        if (upperWorkspacePages.includes(page))
            this.state.set('upperWorkspacePage', page);
    }

    /** A mode button goes to its page, or back to the main page when its page is shown. */
    toggle(page) {
        this.setUpperWorkspacePage(this.state.get('upperWorkspacePage') === page ? 'main' : page);
    }

    render(page) {
        const index = upperWorkspacePages.indexOf(page);
        this.track.style.transform = 'translateX(' + (-index * 100 / 3) + '%)';

        for (const element of this.track.querySelectorAll('.upper-page'))
            element.classList.toggle('is-visible', element.getAttribute('data-page') === page);

        this.mixerButton.classList.toggle('is-active', page === 'mixer');
        this.mixerButton.setAttribute('aria-pressed', page === 'mixer' ? 'true' : 'false');
        this.browsersButton.classList.toggle('is-active', page === 'browsers');
        this.browsersButton.setAttribute('aria-pressed', page === 'browsers' ? 'true' : 'false');
    }
}
