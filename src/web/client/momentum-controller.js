'use strict';

/**
 * Tracks the speed of a drag and, when fling is on, keeps the movement going after release,
 * slowing it frame by frame. The control's own movement handling receives the fling's pixels.
 */
class MomentumController {
    constructor(onMove) {
        this.onMove = onMove;
        this.velocity = 0;
        this.lastPosition = 0;
        this.lastTime = 0;
        this.pendingFrame = 0;
    }

    static now() {
        return (typeof performance !== 'undefined' && performance.now) ? performance.now() : Date.now();
    }

    begin(position) {
        this.cancel();
        this.velocity = 0;
        this.lastPosition = position;
        this.lastTime = MomentumController.now();
    }

    /** Returns the movement since the previous position. */
    record(position) {
        const time = MomentumController.now();
        const elapsed = Math.max(1, time - this.lastTime);
        const movement = position - this.lastPosition;
        this.velocity = this.velocity * 0.72 + (movement / elapsed) * 0.28;
        this.lastPosition = position;
        this.lastTime = time;
        return movement;
    }

    release() {
        if (globalThis.corvantaMomentumEnabled !== true || Math.abs(this.velocity) < 0.08)
            return;

        let previousFrameTime = MomentumController.now();

        const step = (frameTime) => {
            this.pendingFrame = 0;
            const now = typeof frameTime === 'number' ? frameTime : MomentumController.now();
            const elapsed = Math.min(32, Math.max(0, now - previousFrameTime));
            previousFrameTime = now;

            this.onMove(this.velocity * elapsed);
            this.velocity *= Math.pow(0.89, elapsed / 16.67);

            if (Math.abs(this.velocity) >= 0.025)
                this.pendingFrame = requestAnimationFrame(step);
        };

        this.pendingFrame = requestAnimationFrame(step);
    }

    cancel() {
        if (this.pendingFrame)
            cancelAnimationFrame(this.pendingFrame);

        this.pendingFrame = 0;
    }

    isFlinging() {
        return this.pendingFrame !== 0;
    }
}

globalThis.MomentumController = MomentumController;

if (typeof module === 'object' && module.exports)
    module.exports = MomentumController;
