const edgeGuardMargin = 10;
const edgeGuardClickMs = 700;

/** Whether a touch at this height starts where the system's own edge gestures begin. */
export function isAtScreenEdge(y, windowHeight) {
    return y <= edgeGuardMargin || windowHeight - y <= edgeGuardMargin;
}

/**
 * Inside a hosting app or in full screen, a touch that begins at the very top or bottom of
 * the screen is the system's own gesture (the status bar, the home indicator): it is kept
 * from every control for its whole life, and so is the click the browser makes of it.
 */
export class EdgeGuard {
    constructor({ isActive }) {
        this.isActive = isActive;
        this.guardedPointers = new Set();
        this.guardedTouches = new Set();
        this.recentTargets = [];
    }

    static swallow(event) {
        event.stopImmediatePropagation();
    }

    listen(target) {
        const options = { capture: true, passive: false };
        target.addEventListener('pointerdown', (event) => this.handlePointerDown(event), options);

        for (const type of ['pointermove', 'pointerup', 'pointercancel'])
            target.addEventListener(type, (event) => this.handlePointerEvent(event), options);

        target.addEventListener('touchstart', (event) => this.handleTouchStart(event), options);

        for (const type of ['touchmove', 'touchend', 'touchcancel'])
            target.addEventListener(type, (event) => this.handleTouchEvent(event), options);

        target.addEventListener('click', (event) => this.handleClick(event), options);
    }

    remember(element) {
        if (element !== null && typeof element === 'object')
            this.recentTargets.push({ element, time: performance.now() });
    }

    handlePointerDown(event) {
        if (event.pointerType !== 'touch' || !this.isActive() || !isAtScreenEdge(event.clientY, window.innerHeight))
            return;

        this.guardedPointers.add(event.pointerId);
        this.remember(event.target);
        EdgeGuard.swallow(event);
    }

    handlePointerEvent(event) {
        if (!this.guardedPointers.has(event.pointerId))
            return;

        if (event.type !== 'pointermove') {
            this.guardedPointers.delete(event.pointerId);
            this.remember(event.target);
        }

        EdgeGuard.swallow(event);
    }

    handleTouchStart(event) {
        const touches = Array.from(event.changedTouches);

        if (!this.isActive() || touches.length === 0)
            return;

        for (const touch of touches) {
            if (isAtScreenEdge(touch.clientY, window.innerHeight))
                this.guardedTouches.add(touch.identifier);
        }

        if (touches.every((touch) => this.guardedTouches.has(touch.identifier)))
            EdgeGuard.swallow(event);
    }

    handleTouchEvent(event) {
        const touches = Array.from(event.changedTouches);
        const guarded = touches.length > 0 && touches.every((touch) => this.guardedTouches.has(touch.identifier));

        if (event.type !== 'touchmove')
            touches.forEach((touch) => this.guardedTouches.delete(touch.identifier));

        if (!guarded)
            return;

        if (event.type !== 'touchmove')
            this.remember(event.target);

        EdgeGuard.swallow(event);
    }

    /** The click that a swallowed touch would make, on its element or one inside or around it. */
    handleClick(event) {
        const now = performance.now();
        this.recentTargets = this.recentTargets.filter((entry) => now - entry.time <= edgeGuardClickMs);
        const clicked = event.target;

        const related = this.recentTargets.some(({ element }) => element === clicked
            || (typeof element.contains === 'function' && element.contains(clicked))
            || (clicked !== null && typeof clicked.contains === 'function' && clicked.contains(element)));

        if (!related)
            return;

        event.preventDefault();
        EdgeGuard.swallow(event);
    }
}
