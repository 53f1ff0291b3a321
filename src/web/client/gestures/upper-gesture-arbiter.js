import { classifyTwoFingerMove } from './two-finger-swipe.js';

/**
 * Decides, for touches in the upper workspace, whether two fingers are playing controls or
 * swiping to another page. It sees every touch before the controls do. While two fingers
 * are undecided or swiping it holds their pointers, so that the controls wait; a control
 * that takes a pointer for a drag claims it and so makes the gesture local.
 */
export class UpperGestureArbiter {
    constructor({ region, onNavigationStart, onSwipeEnd }) {
        Object.assign(this, { region, onNavigationStart, onSwipeEnd });
        this.pointers = new Map();
        this.claimed = new Set();
        this.mode = 'idle';
        this.candidate = null;
        this.startCentreX = 0;
        this.latestCentreX = 0;
    }

    listen(target) {
        target.addEventListener('pointerdown', (event) => this.handlePointerDown(event), true);
        target.addEventListener('pointermove', (event) => this.handlePointerMove(event), true);
        target.addEventListener('pointerup', (event) => this.handlePointerUp(event), true);
        target.addEventListener('pointercancel', (event) => this.handlePointerCancel(event), true);
        target.addEventListener('touchmove', (event) => {
            if (this.mode === 'navigation' && event.cancelable)
                event.preventDefault();
        }, { capture: true, passive: false });
    }

    /** The pointer is one of two fingers that may still become a page swipe, or are one. */
    shouldHoldLocal(pointerId) {
        return (this.mode === 'candidate' || this.mode === 'navigation') && this.pointers.has(pointerId);
    }

    isNavigationActive() {
        return this.mode === 'navigation';
    }

    claimLocal(pointerId) {
        this.claimed.add(pointerId);

        if (this.mode === 'candidate')
            this.mode = 'local';
    }

    handlePointerDown(event) {
        if (event.pointerType !== 'touch' || !this.region.contains(event.target))
            return;

        const onButton = typeof event.target.closest === 'function' && event.target.closest('.user-button, .control-button') !== null;
        this.pointers.set(event.pointerId, { startX: event.clientX, startY: event.clientY, x: event.clientX, y: event.clientY, onButton });

        if (this.mode === 'navigation')
            return;

        if (this.pointers.size === 2) {
            this.candidate = Array.from(this.pointers.keys());
            this.startCentreX = this.centreX();
            this.latestCentreX = this.startCentreX;
            this.mode = this.candidate.some((pointerId) => this.claimed.has(pointerId)) ? 'local' : 'candidate';
        } else if (this.pointers.size > 2) {
            this.mode = 'local';
        }
    }

    centreX() {
        const records = Array.from(this.pointers.values());
        return records.reduce((sum, record) => sum + record.x, 0) / records.length;
    }

    /** The start centre moved by the mean of the fingers' travel, so a finger lifted mid-swipe does not jump it. */
    travelledCentreX() {
        const records = Array.from(this.pointers.values());
        return this.startCentreX + records.reduce((sum, record) => sum + record.x - record.startX, 0) / records.length;
    }

    handlePointerMove(event) {
        const record = this.pointers.get(event.pointerId);

        if (record === undefined)
            return;

        record.x = event.clientX;
        record.y = event.clientY;

        if (this.mode === 'navigation') {
            this.latestCentreX = this.travelledCentreX();
            event.preventDefault();
            return;
        }

        if (this.mode !== 'candidate' || this.pointers.size !== 2)
            return;

        const [first, second] = this.candidate.map((pointerId) => this.pointers.get(pointerId));

        if (first === undefined || second === undefined)
            return;

        const movement = (finger) => ({ dx: finger.x - finger.startX, dy: finger.y - finger.startY });
        const decision = classifyTwoFingerMove(movement(first), movement(second), first.onButton && second.onButton);

        if (decision === 'navigation')
            this.beginNavigation(event);
        else if (decision === 'local')
            this.mode = 'local';
    }

    beginNavigation(event) {
        this.latestCentreX = this.travelledCentreX();
        this.mode = 'navigation';
        event.preventDefault();
        this.onNavigationStart();
    }

    handlePointerUp(event) {
        if (!this.pointers.delete(event.pointerId))
            return;

        this.claimed.delete(event.pointerId);

        if (this.mode !== 'navigation') {
            if (this.pointers.size < 2)
                this.becomeIdle();
            return;
        }

        if (this.pointers.size > 0)
            return;

        const travel = this.latestCentreX - this.startCentreX;
        this.reset();
        this.onSwipeEnd(travel);
    }

    handlePointerCancel(event) {
        if (!this.pointers.delete(event.pointerId))
            return;

        this.claimed.delete(event.pointerId);

        if (this.pointers.size === 0)
            this.reset();
        else if (this.mode !== 'navigation' && this.pointers.size < 2)
            this.becomeIdle();
    }

    becomeIdle() {
        this.mode = 'idle';
        this.candidate = null;
    }

    reset() {
        this.becomeIdle();
        this.pointers.clear();
        this.claimed.clear();
    }
}
