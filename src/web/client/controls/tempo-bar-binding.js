// The tempo bar: a tap on either end is one step, a drag across steps by its travel and flings;
// a tap on its lock toggles the tempo lock.

import { capturePointer, isMouseMoveWithoutPrimaryButton, isSecondaryMouseButton } from '../shared/pointer.js';
import { configurationOf, speedOf, stopDragOnCancel } from './control-drags.js';
import { MomentumController } from './momentum-controller.js';

export function tempoStepThreshold(configuration) {
    return 12 / (speedOf(configuration) / 100);
}

export function showTempoOffset(control) {
    control.style.setProperty('--tempo-drag-offset', control.tempoState.offset + 'px');
}

export function handleTempoMovement(binder, control, movement) {
    const state = control.tempoState;
    const configuration = state.configuration;
    const threshold = tempoStepThreshold(configuration);
    state.accumulator += movement;
    state.offset += movement;
    showTempoOffset(control);

    const steps = Math.trunc(state.accumulator / threshold);

    if (steps === 0)
        return;

    state.accumulator -= steps * threshold;
    binder.call('onRelativeChange', configuration, steps, control);
}

export function tempoTap(binder, control, step) {
    const state = control.tempoState;
    const zone = control.querySelector(step < 0 ? '.tempo-decrease' : '.tempo-increase');
    state.offset += 12 * step;
    showTempoOffset(control);
    binder.call('onTempoStep', state.configuration, step, control);

    if (zone) {
        clearTimeout(zone.tapLightTimer);
        zone.classList.add('is-tapped');
        zone.tapLightTimer = setTimeout(() => zone.classList.remove('is-tapped'), 140);
    }
}

export function bindTempoBar(binder, control) {
    const state = {
        active: false,
        pointerId: null,
        accumulator: 0,
        offset: 0,
        startX: 0,
        zone: 'none',
        beganOnLock: false,
        swipeStarted: false,
        configuration: configurationOf(control),
        momentum: new MomentumController((movement) => handleTempoMovement(binder, control, movement)),
    };
    control.tempoState = state;
    binder.tempoBars.push(control);
    showTempoOffset(control);

    control.addEventListener('pointerdown', (event) => {
        if (isSecondaryMouseButton(event))
            return;

        const target = event.target && typeof event.target.closest === 'function' ? event.target : control;
        state.active = true;
        state.pointerId = event.pointerId;
        state.accumulator = 0;
        state.momentum.cancel();
        state.startX = event.clientX;
        state.configuration = configurationOf(control);
        state.zone = target.closest('.tempo-decrease') ? 'minus' : (target.closest('.tempo-increase') ? 'plus' : 'none');
        state.beganOnLock = target.closest('#tempo-lock-button') !== null;
        state.swipeStarted = false;
        capturePointer(control, event.pointerId);
    });

    control.addEventListener('pointermove', (event) => {
        if (!state.active || event.pointerId !== state.pointerId)
            return;
        if (isMouseMoveWithoutPrimaryButton(event))
            return;

        if (!state.swipeStarted) {
            const displacement = event.clientX - state.startX;

            // Small slides of a finger must not turn a tap on a zone into a drag.
            if (Math.abs(displacement) <= 50)
                return;

            state.swipeStarted = true;
            binder.cancelLongPress(control);
            state.momentum.begin(event.clientX);
            handleTempoMovement(binder, control, displacement - Math.sign(displacement) * 50);
            return;
        }

        handleTempoMovement(binder, control, state.momentum.record(event.clientX));
    });

    control.addEventListener('pointerup', (event) => {
        if (!state.active || event.pointerId !== state.pointerId)
            return;

        state.active = false;

        if (state.swipeStarted) {
            state.momentum.release();
            return;
        }

        if (state.beganOnLock)
            binder.call('onTempoLockToggle', state.configuration, control);
        else if (state.zone === 'minus')
            tempoTap(binder, control, -1);
        else if (state.zone === 'plus')
            tempoTap(binder, control, 1);
    });

    stopDragOnCancel(control, state);
}
