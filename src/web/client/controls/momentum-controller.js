import { now } from '../shared/time.js';

/**
 * Tracks the speed of a drag and, when fling is on, keeps the movement going after release,
 * slowing it frame by frame. The control's own movement handling receives the fling's pixels.
 */
export class MomentumController {
    constructor(onMove) {
        this.onMove = onMove;
        this.velocity = 0;
        this.lastPosition = 0;
        this.lastTime = 0;
        this.pendingFrame = 0;
    }

    // The clock a test may replace.
    static now() {
        return now();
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

    /**
     * The velocity left when the finger lifts: the drag's velocity slowed by the same friction as
     * the fling for the time the finger has held still, and none at all after 100 ms of stillness,
     * so a knob that was stopped before release does not move on.
     */
    static releaseVelocity(velocity, stillMs) {
        if (stillMs >= 100)
            return 0;

        return velocity * Math.pow(0.89, Math.max(0, stillMs) / 16.67);
    }

    /** One fling frame: the pixels to move and the velocity after it; elapsed is capped at 32 ms. */
    static flingFrame(velocity, elapsedMs) {
        const elapsed = Math.min(32, Math.max(0, elapsedMs));
        return { movement: velocity * elapsed, velocity: velocity * Math.pow(0.89, elapsed / 16.67) };
    }

    release() {
        this.velocity = MomentumController.releaseVelocity(this.velocity, MomentumController.now() - this.lastTime);

        if (globalThis.corvantaMomentumEnabled !== true || Math.abs(this.velocity) < 0.08)
            return;

        let previousFrameTime = MomentumController.now();

        const step = (frameTime) => {
            this.pendingFrame = 0;
            const now = typeof frameTime === 'number' ? frameTime : MomentumController.now();
            const frame = MomentumController.flingFrame(this.velocity, now - previousFrameTime);
            previousFrameTime = now;
            this.velocity = frame.velocity;
            this.onMove(frame.movement);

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
