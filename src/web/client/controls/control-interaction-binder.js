import { capturePointer, isMouseMoveWithoutPrimaryButton, isSecondaryMouseButton, onCaptureLost } from '../shared/pointer.js';
import { now } from '../shared/time.js';
import { ControlAppearance } from './control-appearance.js';
import { configurationOf, hasClaimTravel, isInUpperWorkspace, stopDrag } from './control-drags.js';
import { sendsNotes } from './control-kinds.js';
import { bindFader } from './fader-binding.js';
import { bindKnob } from './knob-binding.js';
import { bindTempoBar } from './tempo-bar-binding.js';

/**
 * Turns pointer input on the controls into control events: note starts and ends for buttons,
 * absolute values for faders and relative steps for knobs and the tempo bar. What is
 * particular to a fader, a knob or the tempo bar is bound by its own module.
 *
 * A press keeps the configuration the control had when it began, until it ends: a note ends
 * on the note and channel it began on, and a drag (with its fling) sends on the controller it
 * began on, however the control's mapping changes meanwhile. The next press takes the new one.
 *
 * A note control is one key, however many fingers are on it. A finger that lands on a control
 * whose note another finger holds (sounding, or waiting for its delayed start) joins that
 * finger's press: it strikes nothing again, since the arranger takes every note-on as a new
 * press of its function. The note-on goes out once, when the first of the press's fingers
 * starts, and the note-off once, when the last of them lets go, by a release or by any cancel
 * (pointer cancel, a page swipe, the page going away, the editor opening). A finger that lifts
 * before its delayed start plays the quick tap only when it was the press's last finger. What
 * this does not cover: fingers join only a press on the same channel and note, so a mapping
 * changed between two fingers gives two notes, each ending with its own last finger; and a
 * drag (fader, knob, tempo bar) still belongs to the last finger that took it.
 */
export class ControlInteractionBinder {
    constructor(callbacks = {}) {
        this.callbacks = callbacks;
        this.activeInteractions = new Map();
        this.faders = [];
        this.knobs = [];
        this.tempoBars = [];

        if (typeof window !== 'undefined')
            window.addEventListener('corvanta-global-navigation-start', () => this.handleNavigationStart());
    }

    static controlKind(control) {
        return ControlAppearance.controlKind(control);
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
        if (isMouseMoveWithoutPrimaryButton(event) || this.isNavigationActive())
            return false;

        if (state.pending) {
            if (this.isHeldByArbiter(event.pointerId))
                return false;
            if (!hasClaimTravel(travel, now() - state.pressTime))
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
        onCaptureLost(control, (event) => finish(event, false));

        if (kind === 'fader')
            bindFader(this, control);
        else if (kind === 'knob')
            bindKnob(this, control);
        else if (kind === 'tempo-bar')
            bindTempoBar(this, control);
    }

    // Every control ----------------------------------------------------------------------------

    static beginsOnTempoBarPart(event, control) {
        const target = event.target && typeof event.target.closest === 'function' ? event.target : control;
        return target.closest('.tempo-decrease, .tempo-increase, #tempo-lock-button') !== null;
    }

    beginInteraction(event, control, kind) {
        if (isSecondaryMouseButton(event))
            return;
        if (kind === 'tempo-bar' && ControlInteractionBinder.beginsOnTempoBarPart(event, control))
            return;

        const previous = this.activeInteractions.get(event.pointerId);

        if (previous)
            this.finishInteraction(event.pointerId, previous, false);

        const isNoteControl = sendsNotes(kind);
        const isTouch = event.pointerType === 'touch';
        const interaction = {
            control,
            // Shared by every finger on the control's note; null on a control that sends no notes.
            notePress: isNoteControl ? this.joinNotePress(control, configurationOf(control)) : null,
            isTouch,
            longPressTimer: 0,
            noteStartTimer: 0,
            longPressFired: false,
            noteStarted: false,
            delayed: isNoteControl && isTouch && isInUpperWorkspace(control),
        };

        this.activeInteractions.set(event.pointerId, interaction);
        capturePointer(control, event.pointerId);

        if (isNoteControl) {
            if (interaction.delayed) {
                // A second finger may turn this touch into a page swipe; wait briefly before sounding.
                this.showPressLook(control);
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
        this.leaveNotePress(interaction, false);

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
                stopDrag(state);
        }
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

    /** The press of the control's note that another finger holds, joined; else a new one. */
    joinNotePress(control, configuration) {
        for (const interaction of this.activeInteractions.values()) {
            const press = interaction.notePress;
            const isSameNote = press !== null && press.configuration.midiChannel === configuration.midiChannel
                && press.configuration.messageNumber === configuration.messageNumber;

            if (isSameNote && interaction.control === control) {
                ++press.fingers;
                return press;
            }
        }

        return { configuration, fingers: 1, sounding: false };
    }

    /** The note-on goes out when the press's first finger starts; a finger that joins a sounding note strikes nothing. */
    startNote(interaction) {
        const press = interaction.notePress;
        interaction.noteStarted = true;

        if (!press.sounding) {
            press.sounding = true;
            this.call('onNoteStart', press.configuration, interaction.control);
        }

        this.showPressLook(interaction.control);
    }

    /**
     * A finger lets go of its press: the last one to go ends the note, once. A release by a
     * last finger whose note had not started yet plays it as a tap; a cancel drops it.
     */
    leaveNotePress(interaction, isRelease) {
        const press = interaction.notePress;

        if (press === null)
            return;

        interaction.notePress = null;
        --press.fingers;
        this.showPressLook(interaction.control);

        if (press.fingers > 0)
            return;

        if (press.sounding) {
            press.sounding = false;
            this.call('onNoteEnd', press.configuration, interaction.control);
        } else if (isRelease) {
            this.call('onNoteStart', press.configuration, interaction.control);
            this.call('onNoteEnd', press.configuration, interaction.control);
        }
    }

    /** Pressed while a note of the control sounds; pending while its fingers wait for the delayed start. */
    showPressLook(control) {
        const presses = Array.from(this.activeInteractions.values())
            .filter((interaction) => interaction.control === control && interaction.notePress !== null)
            .map((interaction) => interaction.notePress);
        const sounding = presses.some((press) => press.sounding);

        control.classList.toggle('is-pressed', sounding);
        control.classList.toggle('is-touch-pending', !sounding && presses.length > 0);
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
        this.clearInteractionTimers(interaction);
        this.activeInteractions.delete(pointerId);
        this.leaveNotePress(interaction, isRelease);
    }

    // Navigation -------------------------------------------------------------------------------

    /** A page swipe takes over every finger: held notes end and drags and flings stop. */
    handleNavigationStart() {
        this.releaseAll();
    }

    /** Ends every press at once (a page swipe, the page going away): every sounding note gets its note-off. */
    releaseAll() {
        for (const [pointerId, interaction] of Array.from(this.activeInteractions)) {
            // A touch that opened the editor has let go already; it stays known, so that the
            // browser's menu gesture on it, or its lift, does nothing more.
            if (interaction.longPressFired)
                continue;

            this.clearInteractionTimers(interaction);
            this.activeInteractions.delete(pointerId);
            this.leaveNotePress(interaction, false);
        }

        for (const control of this.faders.concat(this.knobs, this.tempoBars))
            ControlInteractionBinder.stopPress(control);
    }

    /** A page change through the mode buttons stops every fling where it is; a finger still down keeps its control. */
    stopFlings() {
        for (const control of this.knobs.concat(this.tempoBars))
            (control.knobState || control.tempoState).momentum.cancel();
    }
}
