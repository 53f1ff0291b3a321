import { browserIcon } from './browser-icon.js';
import { browserClickPauseMs } from './browser-timing.js';
import { CorvantaTomberBrowserSupport as browserSupport } from './tomber-browser-support.js';
import { makeElement } from '../shared/elements.js';
import { screenScale } from '../shared/screen-scale.js';

/**
 * The chooser in the middle panel: one button per browser; the one shown in the middle panel
 * is marked. Choosing one, a click on its background, Escape or leaving the main page closes it.
 */
export class MiddleBrowserChooser {
    constructor({ element, onChoose }) {
        Object.assign(this, { element, onChoose });
        this.touchHandledUntil = -Infinity;
        this.touchStart = null;
        this.buttons = browserSupport.names.map((name, index) => {
            const button = makeElement('button', 'middle-browser-choice', browserSupport.labels[index]);
            button.type = 'button';
            button.setAttribute('data-browser', name);
            button.prepend(browserIcon(name));
            return button;
        });
        element.replaceChildren(...this.buttons);
        element.setAttribute('role', 'dialog');
        element.setAttribute('aria-label', 'Browser shown in the middle panel');

        element.addEventListener('click', (event) => {
            if (performance.now() >= this.touchHandledUntil)
                this.actOn(event.target);
        });

        element.addEventListener('pointerdown', (event) => {
            if (event.pointerType === 'touch')
                this.touchStart = { pointerId: event.pointerId, x: event.clientX, y: event.clientY };
        });

        element.addEventListener('pointerup', (event) => {
            const start = this.touchStart;

            if (start === null || start.pointerId !== event.pointerId)
                return;

            this.touchStart = null;
            this.touchHandledUntil = performance.now() + browserClickPauseMs;
            const scale = screenScale(element).x;
            const travel = Math.hypot(event.clientX - start.x, event.clientY - start.y) / scale;

            if (travel > browserSupport.swipeStartTravel)
                return;

            this.actOn(event.target);
        });

        element.addEventListener('pointercancel', () => {
            this.touchStart = null;
        });

        // Escape closes the chooser before it reaches the page's own Escape (back to the main page).
        window.addEventListener('keydown', (event) => {
            if (event.key === 'Escape' && this.isOpen() && document.querySelector('dialog[open]') === null) {
                event.stopPropagation();
                this.close();
            }
        }, true);
    }

    /** A press on a choice chooses it; one on the chooser's background closes it. */
    actOn(target) {
        const choice = target.closest('.middle-browser-choice');

        if (choice !== null)
            this.choose(choice.getAttribute('data-browser'));
        else if (target === this.element)
            this.close();
    }

    isOpen() {
        return !this.element.hidden;
    }

    open(current) {
        this.mark(current);
        this.element.hidden = false;
    }

    close() {
        this.element.hidden = true;
    }

    mark(current) {
        for (const button of this.buttons) {
            const chosen = button.getAttribute('data-browser') === current;
            button.classList.toggle('is-current', chosen);
            button.setAttribute('aria-pressed', chosen ? 'true' : 'false');
        }
    }

    choose(name) {
        this.close();
        this.onChoose(name);
    }
}
