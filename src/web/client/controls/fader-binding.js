// A fader: its value follows a vertical drag, scaled by the page's fader sensitivity.

import { capturePointer, isSecondaryMouseButton, onCaptureLost } from '../shared/pointer.js';
import { clamp } from '../shared/clamp.js';
import { now } from '../shared/time.js';
import { configurationOf, isInUpperWorkspace } from './control-drags.js';

export function faderCapTopPercent(value) {
    return 82 - value / 127 * 80;
}

export function faderValueFor(startValue, startY, y, height, sensitivity) {
    const travel = height > 0 ? (y - startY) / height : 0;
    const value = startValue - travel * 127 * sensitivity;
    return Math.round(clamp(value, 0, 127));
}

export function faderSensitivity() {
    const sensitivity = Number(globalThis.corvantaFaderSensitivity);
    return Number.isFinite(sensitivity) && sensitivity > 0 ? sensitivity : 1;
}

export function showFaderValue(control) {
    const cap = control.querySelector('.fader-cap');
    const output = control.querySelector('.fader-value');

    if (cap)
        cap.style.top = faderCapTopPercent(control.faderValue) + '%';
    if (output)
        output.textContent = String(control.faderValue);
}

export function bindFader(binder, control) {
    if (typeof control.faderValue !== 'number')
        control.faderValue = 64;

    const state = { active: false, pending: false, pointerId: null, pressTime: 0, startY: 0, startValue: 64, configuration: configurationOf(control) };
    control.faderState = state;
    binder.faders.push(control);
    showFaderValue(control);

    control.addEventListener('pointerdown', (event) => {
        if (isSecondaryMouseButton(event))
            return;

        state.active = true;
        state.pointerId = event.pointerId;
        state.pressTime = now();
        state.startY = event.clientY;
        state.startValue = control.faderValue;
        state.configuration = configurationOf(control);
        state.pending = event.pointerType === 'touch' && isInUpperWorkspace(control);
        capturePointer(control, event.pointerId);
    });

    control.addEventListener('pointermove', (event) => {
        if (!binder.followsMove(state, event, Math.abs(event.clientY - state.startY)))
            return;

        binder.cancelLongPress(control);
        const height = control.getBoundingClientRect().height;
        control.faderValue = faderValueFor(state.startValue, state.startY, event.clientY, height, faderSensitivity());
        showFaderValue(control);
        binder.call('onControlChange', state.configuration, control.faderValue, control);
    });

    const end = (event) => {
        if (event.pointerId === state.pointerId)
            state.active = false;
    };

    control.addEventListener('pointerup', end);
    control.addEventListener('pointercancel', end);
    onCaptureLost(control, end);
}
