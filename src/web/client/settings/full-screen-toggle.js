/** The full-screen button: hidden in a hosting app, which has the whole screen anyway. */
export class FullScreenToggle {
    constructor({ button, hosted, status }) {
        Object.assign(this, { button, status });
        button.hidden = hosted;
        this.render();

        const followChange = () => requestAnimationFrame(() => this.render());
        document.addEventListener('fullscreenchange', followChange);
        document.addEventListener('webkitfullscreenchange', followChange);
    }

    static isActive() {
        return Boolean(document.fullscreenElement || document.webkitFullscreenElement);
    }

    render() {
        const active = FullScreenToggle.isActive();
        this.button.classList.toggle('is-active', active);
        this.button.setAttribute('aria-label', active ? 'Exit full screen' : 'Enter full screen');
        this.button.title = active ? 'Exit full screen' : 'Full screen';
    }

    async toggle() {
        if (FullScreenToggle.isActive()) {
            const exit = document.exitFullscreen || document.webkitExitFullscreen;

            if (typeof exit !== 'function')
                return;

            try {
                await exit.call(document);
            } catch (error) {
                this.status.reportUserError('Could not exit full screen');
                return;
            }

            this.status.showToast('Full Screen Deactivated');
            return;
        }

        const root = document.documentElement;
        const enter = root.requestFullscreen || root.webkitRequestFullscreen;

        if (typeof enter !== 'function') {
            this.status.reportUserError('Use your browser full-screen command');
            return;
        }

        try {
            await enter.call(root);
        } catch (error) {
            this.status.reportUserError('Full screen was blocked by the browser');
            return;
        }

        this.status.showToast('Full Screen Activated');
    }
}
