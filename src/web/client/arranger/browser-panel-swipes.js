import { browserClickPauseMs, browserNavigationPauseMs, browserSwipePauseMs } from './browser-timing.js';
import { CorvantaTomberBrowserSupport as browserSupport } from './tomber-browser-support.js';
import { capturePointer, isSecondaryMouseButton, releasePointer } from '../shared/pointer.js';
import { screenScale } from '../shared/screen-scale.js';

/**
 * One-finger swipes on a browser panel's list: across to another page, down to the parent
 * folder, up in the middle panel to its chooser; a short touch is a tap on its entry. The
 * list follows the finger while it is dragged.
 */
export class BrowserPanelSwipes {
    constructor(panel) {
        this.panel = panel;
        this.swipe = null;
        this.clickPauseUntil = -Infinity;
        this.attachSwipeHandling();
    }

    attachSwipeHandling() {
        const list = this.panel.list;

        list.addEventListener('click', (event) => {
            const entry = event.target.closest('.tomber-browser-entry');

            if (entry === null || !list.contains(entry))
                return;

            // The click that follows a tap the swipe handling took already.
            if (performance.now() < this.clickPauseUntil)
                return;

            this.panel.activateEntry(entry);
        });

        list.addEventListener('pointerdown', (event) => this.handlePointerDown(event));
        list.addEventListener('pointermove', (event) => this.handlePointerMove(event));
        list.addEventListener('pointerup', (event) => this.handlePointerEnd(event, false));
        list.addEventListener('pointercancel', (event) => this.handlePointerEnd(event, true));
        list.addEventListener('lostpointercapture', (event) => this.handlePointerEnd(event, true));
        window.addEventListener('corvanta-global-navigation-start', () => this.handleNavigationStart());
    }

    handlePointerDown(event) {
        if (isSecondaryMouseButton(event))
            return;

        // A second finger is not a swipe: the drag ends where it is.
        if (this.swipe !== null) {
            this.endDrag();
            return;
        }

        const entry = event.target.closest('.tomber-browser-entry');
        this.swipe = {
            pointerId: event.pointerId,
            pointerType: event.pointerType,
            startX: event.clientX,
            startY: event.clientY,
            dx: 0,
            dy: 0,
            axis: null,
            scale: screenScale(this.panel.list),
            entry,
        };
        this.panel.dragging = true;

        capturePointer(this.panel.list, event.pointerId);
    }

    handlePointerMove(event) {
        const swipe = this.swipe;

        if (swipe === null || event.pointerId !== swipe.pointerId)
            return;

        swipe.dx = (event.clientX - swipe.startX) / swipe.scale.x;
        swipe.dy = (event.clientY - swipe.startY) / swipe.scale.y;

        if (swipe.axis === null)
            swipe.axis = browserSupport.swipeAxis(swipe.dx, swipe.dy);

        if (swipe.axis === null || this.panel.animating)
            return;

        const limits = {
            atFirstPage: this.panel.page === 0,
            atLastPage: this.panel.page >= this.panel.pageCount - 1,
            atTopFolder: browserSupport.isTopFolder(this.panel.folder),
        };

        if (swipe.axis === 'across')
            this.panel.setTrackOffset(this.panel.page, browserSupport.swipeOffset('across', swipe.dx, limits), 0, 0);
        else
            this.panel.setTrackOffset(this.panel.page, 0, browserSupport.swipeOffset('vertical', swipe.dy, limits), 0);
    }

    handlePointerEnd(event, cancelled) {
        const swipe = this.swipe;

        if (swipe === null || event.pointerId !== swipe.pointerId)
            return;

        this.swipe = null;
        this.panel.dragging = false;
        const outcome = cancelled ? 'snap' : browserSupport.swipeOutcome(swipe.axis, swipe.dx, swipe.dy);

        if (outcome === 'tap') {
            this.panel.showPage(false);

            if (swipe.entry !== null) {
                this.clickPauseUntil = performance.now() + browserClickPauseMs;
                this.panel.activateEntry(swipe.entry);
            }

            this.panel.runPendingRedraw();
            return;
        }

        this.panel.activationPauseUntil = performance.now() + browserSwipePauseMs;
        this.clickPauseUntil = performance.now() + browserClickPauseMs;

        if (this.panel.animating) {
            this.panel.runPendingRedraw();
            return;
        }

        this.finishSwipe(outcome);
    }

    finishSwipe(outcome) {
        const pageStep = { next: 1, previous: -1 }[outcome];

        if (pageStep !== undefined) {
            const target = browserSupport.clampPage(this.panel.page + pageStep, this.panel.pageCount);

            if (target !== this.panel.page)
                this.panel.owner.haptic();

            this.panel.moveTomberPanelToPage(target, true);
            return;
        }

        if (outcome === 'parent') {
            this.panel.moveTomberPanelToParent();
            return;
        }

        if (outcome === 'up') {
            this.panel.owner.haptic();

            if (this.panel.slot === 2)
                this.panel.owner.openMiddleBrowserChooser();
        }

        this.panel.moveTomberPanelToPage(this.panel.page, true);
    }

    /** Ends a drag without acting on it. */
    endDrag() {
        if (this.swipe === null)
            return;

        releasePointer(this.panel.list, this.swipe.pointerId);

        this.swipe = null;
        this.panel.dragging = false;
        this.clickPauseUntil = performance.now() + browserClickPauseMs;
        this.panel.moveTomberPanelToPage(this.panel.page, true);
    }

    /** A two-finger page swipe of the upper workspace takes over from a panel drag. */
    handleNavigationStart() {
        this.endDrag();
        this.panel.activationPauseUntil = performance.now() + browserNavigationPauseMs;
    }
}
