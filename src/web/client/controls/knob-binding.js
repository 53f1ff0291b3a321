// A knob: a drag across turns it in relative steps that go on as a fling; a tap sends its press note.

import { capturePointer, isSecondaryMouseButton } from '../shared/pointer.js';
import { now } from '../shared/time.js';
import { configurationOf, isInUpperWorkspace, speedOf, stopDragOnCancel } from './control-drags.js';
import { MomentumController } from './momentum-controller.js';

export function knobStepThreshold(configuration) {
    return 8 / (speedOf(configuration) / 100);
}

export function showKnobAngle(control) {
    control.style.setProperty('--knob-angle', control.knobAngle + 'deg');
}

export function handleKnobMovement(binder, control, movement) {
    const state = control.knobState;
    const threshold = knobStepThreshold(state.configuration);
    state.accumulator += movement;
    const steps = Math.trunc(state.accumulator / threshold);

    if (steps === 0)
        return;

    state.dragged = true;
    state.accumulator -= steps * threshold;
    control.knobAngle += 6 * steps;
    showKnobAngle(control);
    binder.call('onRelativeChange', state.configuration, steps, control);
}

export function bindKnob(binder, control) {
    if (typeof control.knobAngle !== 'number')
        control.knobAngle = 36;

    const state = {
        active: false,
        pending: false,
        pointerId: null,
        accumulator: 0,
        pressTime: 0,
        dragged: false,
        startX: 0,
        configuration: configurationOf(control),
        momentum: new MomentumController((movement) => handleKnobMovement(binder, control, movement)),
    };
    control.knobState = state;
    binder.knobs.push(control);
    showKnobAngle(control);

    control.addEventListener('pointerdown', (event) => {
        if (isSecondaryMouseButton(event) || state.active)
            return;

        state.active = true;
        state.pointerId = event.pointerId;
        state.pending = event.pointerType === 'touch' && isInUpperWorkspace(control);
        state.accumulator = 0;
        state.dragged = false;
        state.pressTime = now();
        state.startX = event.clientX;
        state.configuration = configurationOf(control);
        state.momentum.begin(event.clientX);
        capturePointer(control, event.pointerId);
    });

    control.addEventListener('pointermove', (event) => {
        if (!binder.followsMove(state, event, Math.abs(event.clientX - state.startX)))
            return;

        const movement = state.momentum.record(event.clientX);
        binder.cancelLongPress(control);

        if (Math.abs(movement) > 2)
            state.dragged = true;

        handleKnobMovement(binder, control, movement);
    });

    control.addEventListener('pointerup', (event) => {
        if (event.pointerId !== state.pointerId || !state.active)
            return;

        const isTap = !state.dragged && now() - state.pressTime < 500;
        state.active = false;

        if (isTap)
            binder.call('onPressNote', state.configuration, control);

        state.momentum.release();
    });

    stopDragOnCancel(control, state);
}
