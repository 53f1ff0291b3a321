// What every control's drag shares: its configuration, its speed, its claim on the pointer
// in the upper workspace, and how it stops.

import { onCaptureLost } from '../shared/pointer.js';

export function isInUpperWorkspace(control) {
    return control.closest('#top-workspace-swipe-region') !== null;
}

export function configurationOf(control) {
    return control.controlConfiguration || {};
}

export function speedOf(configuration) {
    const speed = Number(configuration.speed);
    return Number.isFinite(speed) && speed > 0 ? speed : 100;
}

/** Whether a pending drag has travelled far enough to take its pointer from the page swipe. */
export function hasClaimTravel(travel, elapsedMs) {
    if (travel < 8)
        return false;
    return !(elapsedMs < 45 && travel < 16);
}

/** A knob's or tempo bar's drag stops where it is, and so does its fling. */
export function stopDrag(state) {
    state.active = false;
    state.momentum.cancel();
}

/** A cancelled pointer, or one whose capture the control lost, stops the drag it began. */
export function stopDragOnCancel(control, state) {
    const cancel = (event) => {
        if (event.pointerId === state.pointerId && state.active)
            stopDrag(state);
    };

    control.addEventListener('pointercancel', cancel);
    onCaptureLost(control, cancel);
}
