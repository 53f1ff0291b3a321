'use strict';

/**
 * Turns pointer input on the controls into control events: note starts and ends for buttons,
 * absolute values for faders and relative steps for knobs and the tempo bar. The control's
 * configuration is read at every event, so a changed mapping takes effect at once.
 */
class ControlInteractionBinder {
    constructor(callbacks = {}) {
        this.callbacks = callbacks;
        this.activeInteractions = new Map();
        this.faders = [];
        this.knobs = [];
        this.tempoBars = [];

        if (typeof window !== 'undefined')
            window.addEventListener('corvanta-global-navigation-start', () => this.handleNavigationStart());
    }

    static now() {
        return (typeof performance !== 'undefined' && performance.now) ? performance.now() : Date.now();
    }

    static controlKind(control) {
        return ControlAppearance.controlKind(control);
    }

    static isNoteKind(kind) {
        return kind === 'user-button' || kind === 'control-button';
    }

    static isInUpperWorkspace(control) {
        return control.closest('#top-workspace-swipe-region') !== null;
    }

    static isSecondaryMouseButton(event) {
        return event.pointerType === 'mouse' && event.button !== 0;
    }

    static isMouseMoveWithoutPrimaryButton(event) {
        return event.pointerType === 'mouse' && (event.buttons & 1) === 0;
    }

    static capturePointer(control, pointerId) {
        try {
            control.setPointerCapture(pointerId);
        } catch (error) {
            // The pointer may already be gone (a very quick tap); the release handlers still run.
        }
    }

    /** Calls handler when the control itself loses a pointer's capture (not when a child hands it over). */
    static onCaptureLost(control, handler) {
        control.addEventListener('lostpointercapture', (event) => {
            if (event.target === control)
                handler(event);
        });
    }

    static configurationOf(control) {
        return control.controlConfiguration || {};
    }

    static speedOf(configuration) {
        const speed = Number(configuration.speed);
        return Number.isFinite(speed) && speed > 0 ? speed : 100;
    }

    gestureArbiter() {
        return globalThis.corvantaUpperGestureArbiter || null;
    }

    isNavigationActive() {
        const arbiter = this.gestureArbiter();
        return arbiter !== null && arbiter.isNavigationActive();
    }

    isHeldByArbiter(pointerId) {
        const arbiter = this.gestureArbiter();
        return arbiter !== null && arbiter.shouldHoldLocal(pointerId);
    }

    claimPointer(pointerId) {
        const arbiter = this.gestureArbiter();

        if (arbiter !== null)
            arbiter.claimLocal(pointerId);
    }

    // A drag follows the pointer that started it; a touch in the upper workspace waits until it
    // has travelled far enough to claim the pointer from the page's gestures.
    followsMove(state, event, travel) {
        if (!state.active || event.pointerId !== state.pointerId)
            return false;
        if (ControlInteractionBinder.isMouseMoveWithoutPrimaryButton(event) || this.isNavigationActive())
            return false;

        if (state.pending) {
            if (this.isHeldByArbiter(event.pointerId))
                return false;
            if (!ControlInteractionBinder.hasClaimTravel(travel, ControlInteractionBinder.now() - state.pressTime))
                return false;

            state.pending = false;
            this.claimPointer(event.pointerId);
        }

        return true;
    }

    isEditEnabled() {
        return typeof this.callbacks.isEditEnabled === 'function' && this.callbacks.isEditEnabled() === true;
    }

    call(name, ...args) {
        const callback = this.callbacks[name];

        if (typeof callback === 'function')
            callback(...args);
    }

    bind(control) {
        const kind = ControlInteractionBinder.controlKind(control);

        control.addEventListener('contextmenu', (event) => this.handleContextMenu(event, control));
        // Registered before the kind's own handlers, so that a press is stored before they run.
        control.addEventListener('pointerdown', (event) => this.beginInteraction(event, control, kind));

        const finish = (event, isRelease) => {
            const interaction = this.activeInteractions.get(event.pointerId);

            if (interaction && interaction.control === control)
                this.finishInteraction(event.pointerId, interaction, isRelease);
        };

        control.addEventListener('pointerup', (event) => finish(event, true));
        control.addEventListener('pointercancel', (event) => finish(event, false));
        // Rotation, a dialog or the browser may take the pointer away: that ends the press as a cancel would.
        ControlInteractionBinder.onCaptureLost(control, (event) => finish(event, false));

        if (kind === 'fader')
            this.bindFader(control);
        else if (kind === 'knob')
            this.bindKnob(control);
        else if (kind === 'tempo-bar')
            this.bindTempoBar(control);
    }

    // Every control ----------------------------------------------------------------------------

    static beginsOnTempoBarPart(event, control) {
        const target = event.target && typeof event.target.closest === 'function' ? event.target : control;
        return target.closest('.tempo-decrease, .tempo-increase, #tempo-lock-button') !== null;
    }

    beginInteraction(event, control, kind) {
        if (ControlInteractionBinder.isSecondaryMouseButton(event))
            return;
        if (kind === 'tempo-bar' && ControlInteractionBinder.beginsOnTempoBarPart(event, control))
            return;

        const previous = this.activeInteractions.get(event.pointerId);

        if (previous)
            this.finishInteraction(event.pointerId, previous, false);

        const isNoteControl = ControlInteractionBinder.isNoteKind(kind);
        const isTouch = event.pointerType === 'touch';
        const interaction = {
            control,
            isNoteControl,
            isTouch,
            longPressTimer: 0,
            noteStartTimer: 0,
            longPressFired: false,
            noteStarted: false,
            delayed: isNoteControl && isTouch && ControlInteractionBinder.isInUpperWorkspace(control),
        };

        this.activeInteractions.set(event.pointerId, interaction);
        ControlInteractionBinder.capturePointer(control, event.pointerId);

        if (isNoteControl) {
            if (interaction.delayed) {
                // A second finger may turn this touch into a page swipe; wait briefly before sounding.
                control.classList.add('is-touch-pending');
                interaction.noteStartTimer = setTimeout(() => this.tryStartDelayedNote(event.pointerId, control), 20);
            } else {
                this.startNote(interaction);
            }
        }

        if (isTouch && this.isEditEnabled())
            interaction.longPressTimer = setTimeout(() => this.fireLongPress(event.pointerId, interaction), 550);
    }

    /** The other button of an Octave or Transpose pair: holding both is a gesture of its own, not an edit. */
    static partnerSelectorOf(control) {
        const pairs = [['octave-up', 'octave-down'], ['transpose-up', 'transpose-down']];

        for (const [first, second] of pairs) {
            if (control.classList.contains(first))
                return '.' + second;
            if (control.classList.contains(second))
                return '.' + first;
        }

        return null;
    }

    isPartnerHeld(control) {
        const partnerSelector = ControlInteractionBinder.partnerSelectorOf(control);

        if (partnerSelector === null)
            return false;

        return Array.from(this.activeInteractions.values()).some((interaction) => interaction.control !== control
            && typeof interaction.control.matches === 'function' && interaction.control.matches(partnerSelector));
    }

    /** A long touch in edit mode opens the editor, once per touch, instead of playing the control. */
    fireLongPress(pointerId, interaction) {
        clearTimeout(interaction.longPressTimer);
        interaction.longPressTimer = 0;

        if (this.activeInteractions.get(pointerId) !== interaction || interaction.longPressFired)
            return;
        if (!this.isEditEnabled() || this.isPartnerHeld(interaction.control))
            return;

        const control = interaction.control;
        interaction.longPressFired = true;
        clearTimeout(interaction.noteStartTimer);
        interaction.noteStartTimer = 0;
        control.classList.remove('is-touch-pending', 'is-pressed');

        if (interaction.noteStarted)
            this.call('onNoteEnd', ControlInteractionBinder.configurationOf(control), control);

        this.requestEdit(control);
    }

    /**
     * The editor opens over a control that may still be held: the press ends there, so that the
     * finger still on it neither moves the control behind the dialog nor taps it when it lifts.
     */
    requestEdit(control) {
        ControlInteractionBinder.stopPress(control);
        this.call('onEditRequested', control);
    }

    static stopPress(control) {
        if (control.faderState)
            control.faderState.active = false;

        for (const state of [control.knobState, control.tempoState]) {
            if (state)
                ControlInteractionBinder.stopDrag(state);
        }
    }

    /** A knob's or tempo bar's drag stops where it is, and so does its fling. */
    static stopDrag(state) {
        state.active = false;
        state.momentum.cancel();
    }

    /** A cancelled pointer, or one whose capture the control lost, stops the drag it began. */
    static stopDragOnCancel(control, state) {
        const cancel = (event) => {
            if (event.pointerId === state.pointerId && state.active)
                ControlInteractionBinder.stopDrag(state);
        };

        control.addEventListener('pointercancel', cancel);
        ControlInteractionBinder.onCaptureLost(control, cancel);
    }

    /**
     * The browser's menu never shows on a control. In edit mode the menu's gesture opens the
     * editor; a touch that is still held counts as its long press, so one touch opens it once.
     */
    handleContextMenu(event, control) {
        event.preventDefault();

        if (!this.isEditEnabled())
            return;

        for (const [pointerId, interaction] of this.activeInteractions) {
            if (interaction.control === control && interaction.isTouch) {
                this.fireLongPress(pointerId, interaction);
                return;
            }
        }

        this.requestEdit(control);
    }

    /** A drag on a fader, knob or tempo bar is no long press. */
    cancelLongPress(control) {
        for (const interaction of this.activeInteractions.values()) {
            if (interaction.control !== control)
                continue;

            clearTimeout(interaction.longPressTimer);
            interaction.longPressTimer = 0;
            interaction.longPressFired = true;
        }
    }

    // Buttons ----------------------------------------------------------------------------------

    startNote(interaction) {
        interaction.noteStarted = true;
        interaction.control.classList.remove('is-touch-pending');
        interaction.control.classList.add('is-pressed');
        this.call('onNoteStart', ControlInteractionBinder.configurationOf(interaction.control), interaction.control);
    }

    tryStartDelayedNote(pointerId, control) {
        const interaction = this.activeInteractions.get(pointerId);

        if (!interaction || interaction.control !== control || interaction.longPressFired || interaction.noteStarted)
            return;

        interaction.noteStartTimer = 0;

        if (this.isHeldByArbiter(pointerId)) {
            interaction.noteStartTimer = setTimeout(() => this.tryStartDelayedNote(pointerId, control), 10);
            return;
        }

        if (this.isNavigationActive())
            return;

        this.startNote(interaction);
    }

    clearInteractionTimers(interaction) {
        clearTimeout(interaction.longPressTimer);
        clearTimeout(interaction.noteStartTimer);
        interaction.longPressTimer = 0;
        interaction.noteStartTimer = 0;
    }

    /** A release plays a note that was still waiting for its delayed start; a cancel drops it. */
    finishInteraction(pointerId, interaction, isRelease) {
        const control = interaction.control;
        this.clearInteractionTimers(interaction);
        this.activeInteractions.delete(pointerId);

        if (!interaction.isNoteControl)
            return;

        control.classList.remove('is-touch-pending', 'is-pressed');

        if (interaction.longPressFired)
            return;

        const configuration = ControlInteractionBinder.configurationOf(control);

        if (interaction.noteStarted) {
            this.call('onNoteEnd', configuration, control);
        } else if (isRelease) {
            this.call('onNoteStart', configuration, control);
            this.call('onNoteEnd', configuration, control);
        }
    }

    // Faders -----------------------------------------------------------------------------------

    static faderCapTopPercent(value) {
        return 82 - value / 127 * 80;
    }

    static faderValueFor(startValue, startY, y, height, sensitivity) {
        const travel = height > 0 ? (y - startY) / height : 0;
        const value = startValue - travel * 127 * sensitivity;
        return Math.round(Math.min(127, Math.max(0, value)));
    }

    static faderSensitivity() {
        const sensitivity = Number(globalThis.corvantaFaderSensitivity);
        return Number.isFinite(sensitivity) && sensitivity > 0 ? sensitivity : 1;
    }

    showFaderValue(control) {
        const cap = control.querySelector('.fader-cap');
        const output = control.querySelector('.fader-value');

        if (cap)
            cap.style.top = ControlInteractionBinder.faderCapTopPercent(control.faderValue) + '%';
        if (output)
            output.textContent = String(control.faderValue);
    }

    /** Whether a pending drag has travelled far enough to take its pointer from the page swipe. */
    static hasClaimTravel(travel, elapsedMs) {
        if (travel < 8)
            return false;
        return !(elapsedMs < 45 && travel < 16);
    }

    bindFader(control) {
        if (typeof control.faderValue !== 'number')
            control.faderValue = 64;

        const state = { active: false, pending: false, pointerId: null, pressTime: 0, startY: 0, startValue: 64 };
        control.faderState = state;
        this.faders.push(control);
        this.showFaderValue(control);

        control.addEventListener('pointerdown', (event) => {
            if (ControlInteractionBinder.isSecondaryMouseButton(event))
                return;

            state.active = true;
            state.pointerId = event.pointerId;
            state.pressTime = ControlInteractionBinder.now();
            state.startY = event.clientY;
            state.startValue = control.faderValue;
            state.pending = event.pointerType === 'touch' && ControlInteractionBinder.isInUpperWorkspace(control);
            ControlInteractionBinder.capturePointer(control, event.pointerId);
        });

        control.addEventListener('pointermove', (event) => {
            if (!this.followsMove(state, event, Math.abs(event.clientY - state.startY)))
                return;

            this.cancelLongPress(control);
            const height = control.getBoundingClientRect().height;
            control.faderValue = ControlInteractionBinder.faderValueFor(state.startValue, state.startY, event.clientY, height,
                                                                        ControlInteractionBinder.faderSensitivity());
            this.showFaderValue(control);
            this.call('onControlChange', ControlInteractionBinder.configurationOf(control), control.faderValue, control);
        });

        const end = (event) => {
            if (event.pointerId === state.pointerId)
                state.active = false;
        };

        control.addEventListener('pointerup', end);
        control.addEventListener('pointercancel', end);
        ControlInteractionBinder.onCaptureLost(control, end);
    }

    // Knobs ------------------------------------------------------------------------------------

    static knobStepThreshold(configuration) {
        return 8 / (ControlInteractionBinder.speedOf(configuration) / 100);
    }

    showKnobAngle(control) {
        control.style.setProperty('--knob-angle', control.knobAngle + 'deg');
    }

    handleKnobMovement(control, movement) {
        const state = control.knobState;
        const threshold = ControlInteractionBinder.knobStepThreshold(ControlInteractionBinder.configurationOf(control));
        state.accumulator += movement;
        const steps = Math.trunc(state.accumulator / threshold);

        if (steps === 0)
            return;

        state.dragged = true;
        state.accumulator -= steps * threshold;
        control.knobAngle += 6 * steps;
        this.showKnobAngle(control);
        this.call('onRelativeChange', ControlInteractionBinder.configurationOf(control), steps, control);
    }

    bindKnob(control) {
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
            momentum: new MomentumController((movement) => this.handleKnobMovement(control, movement)),
        };
        control.knobState = state;
        this.knobs.push(control);
        this.showKnobAngle(control);

        control.addEventListener('pointerdown', (event) => {
            if (ControlInteractionBinder.isSecondaryMouseButton(event) || state.active)
                return;

            state.active = true;
            state.pointerId = event.pointerId;
            state.pending = event.pointerType === 'touch' && ControlInteractionBinder.isInUpperWorkspace(control);
            state.accumulator = 0;
            state.dragged = false;
            state.pressTime = ControlInteractionBinder.now();
            state.startX = event.clientX;
            state.momentum.begin(event.clientX);
            ControlInteractionBinder.capturePointer(control, event.pointerId);
        });

        control.addEventListener('pointermove', (event) => {
            if (!this.followsMove(state, event, Math.abs(event.clientX - state.startX)))
                return;

            const movement = state.momentum.record(event.clientX);
            this.cancelLongPress(control);

            if (Math.abs(movement) > 2)
                state.dragged = true;

            this.handleKnobMovement(control, movement);
        });

        control.addEventListener('pointerup', (event) => {
            if (event.pointerId !== state.pointerId || !state.active)
                return;

            const isTap = !state.dragged && ControlInteractionBinder.now() - state.pressTime < 500;
            state.active = false;

            if (isTap)
                this.call('onPressNote', ControlInteractionBinder.configurationOf(control), control);

            state.momentum.release();
        });

        ControlInteractionBinder.stopDragOnCancel(control, state);
    }

    // Tempo bar --------------------------------------------------------------------------------

    static tempoStepThreshold(configuration) {
        return 12 / (ControlInteractionBinder.speedOf(configuration) / 100);
    }

    showTempoOffset(control) {
        control.style.setProperty('--tempo-drag-offset', control.tempoState.offset + 'px');
    }

    handleTempoMovement(control, movement) {
        const state = control.tempoState;
        const configuration = ControlInteractionBinder.configurationOf(control);
        const threshold = ControlInteractionBinder.tempoStepThreshold(configuration);
        state.accumulator += movement;
        state.offset += movement;
        this.showTempoOffset(control);

        const steps = Math.trunc(state.accumulator / threshold);

        if (steps === 0)
            return;

        state.accumulator -= steps * threshold;
        this.call('onRelativeChange', configuration, steps, control);
    }

    tempoTap(control, step) {
        const state = control.tempoState;
        const zone = control.querySelector(step < 0 ? '.tempo-decrease' : '.tempo-increase');
        state.offset += 12 * step;
        this.showTempoOffset(control);
        this.call('onTempoStep', ControlInteractionBinder.configurationOf(control), step, control);

        if (zone) {
            clearTimeout(zone.tapLightTimer);
            zone.classList.add('is-tapped');
            zone.tapLightTimer = setTimeout(() => zone.classList.remove('is-tapped'), 140);
        }
    }

    bindTempoBar(control) {
        const state = {
            active: false,
            pointerId: null,
            accumulator: 0,
            offset: 0,
            startX: 0,
            zone: 'none',
            beganOnLock: false,
            swipeStarted: false,
            momentum: new MomentumController((movement) => this.handleTempoMovement(control, movement)),
        };
        control.tempoState = state;
        this.tempoBars.push(control);
        this.showTempoOffset(control);

        control.addEventListener('pointerdown', (event) => {
            if (ControlInteractionBinder.isSecondaryMouseButton(event))
                return;

            const target = event.target && typeof event.target.closest === 'function' ? event.target : control;
            state.active = true;
            state.pointerId = event.pointerId;
            state.accumulator = 0;
            state.momentum.cancel();
            state.startX = event.clientX;
            state.zone = target.closest('.tempo-decrease') ? 'minus' : (target.closest('.tempo-increase') ? 'plus' : 'none');
            state.beganOnLock = target.closest('#tempo-lock-button') !== null;
            state.swipeStarted = false;
            ControlInteractionBinder.capturePointer(control, event.pointerId);
        });

        control.addEventListener('pointermove', (event) => {
            if (!state.active || event.pointerId !== state.pointerId)
                return;
            if (ControlInteractionBinder.isMouseMoveWithoutPrimaryButton(event))
                return;

            if (!state.swipeStarted) {
                const displacement = event.clientX - state.startX;

                // Small slides of a finger must not turn a tap on a zone into a drag.
                if (Math.abs(displacement) <= 50)
                    return;

                state.swipeStarted = true;
                this.cancelLongPress(control);
                state.momentum.begin(event.clientX);
                this.handleTempoMovement(control, displacement - Math.sign(displacement) * 50);
                return;
            }

            this.handleTempoMovement(control, state.momentum.record(event.clientX));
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
                this.call('onTempoLockToggle', ControlInteractionBinder.configurationOf(control), control);
            else if (state.zone === 'minus')
                this.tempoTap(control, -1);
            else if (state.zone === 'plus')
                this.tempoTap(control, 1);
        });

        ControlInteractionBinder.stopDragOnCancel(control, state);
    }

    // Navigation -------------------------------------------------------------------------------

    /** A page swipe takes over every finger: held notes end and drags and flings stop. */
    handleNavigationStart() {
        this.releaseAll();
    }

    /** Ends every press at once (a page swipe, the page going away): every sounding note gets its note-off. */
    releaseAll() {
        for (const [pointerId, interaction] of Array.from(this.activeInteractions)) {
            this.clearInteractionTimers(interaction);
            this.activeInteractions.delete(pointerId);
            interaction.control.classList.remove('is-touch-pending', 'is-pressed');

            if (interaction.noteStarted && !interaction.longPressFired)
                this.call('onNoteEnd', ControlInteractionBinder.configurationOf(interaction.control), interaction.control);
        }

        for (const control of this.faders.concat(this.knobs, this.tempoBars))
            ControlInteractionBinder.stopPress(control);
    }
}

globalThis.ControlInteractionBinder = ControlInteractionBinder;

if (typeof module === 'object' && module.exports)
    module.exports = ControlInteractionBinder;
