import { clamp } from '../shared/clamp.js';

const hapticIntervalMs = 35;

/** Answers each control message that was sent with the surface's flash and a haptic tick, as the settings say. */
export class FeedbackEffects {
    constructor(state, surface, hostingApp) {
        this.state = state;
        this.surface = surface;
        this.hostingApp = hostingApp;
        this.lastHapticTime = -Infinity;
        this.flashEndTimer = 0;
        this.flashFrame = 0;
    }

    afterControlMessageSent(control) {
        this.showMidiSendFeedback(control);
        this.requestHapticFeedback();
    }

    isFlashOnFor(control) {
        if (this.state.get('visualFeedbackEnabled') !== true || !control)
            return false;

        switch (control.controlKind) {
            case 'tempo-bar': return this.state.get('visualFeedbackBar') === true;
            case 'knob': return this.state.get('visualFeedbackKnobs') === true;
            case 'fader': return this.state.get('visualFeedbackFaders') === true;
            default: return this.state.get('visualFeedbackButtons') === true;
        }
    }

    showMidiSendFeedback(control) {
        if (!this.isFlashOnFor(control))
            return;

        const intensity = this.state.get('visualFeedbackIntensity');
        const configuredLength = this.state.get('visualFeedbackLengthMs');

        if (typeof intensity !== 'number' || !Number.isFinite(intensity) || typeof configuredLength !== 'number' || !Number.isFinite(configuredLength))
            return;

        const surface = this.surface;
        const lengthMs = Math.max(configuredLength, 10);
        surface.style.setProperty('--midi-feedback-opacity', String(intensity / 100));
        surface.style.setProperty('--midi-feedback-duration', lengthMs + 'ms');

        clearTimeout(this.flashEndTimer);
        cancelAnimationFrame(this.flashFrame);
        this.flashEndTimer = 0;
        surface.classList.remove('is-midi-message-sent');

        this.flashFrame = requestAnimationFrame(() => {
            this.flashFrame = 0;
            surface.classList.add('is-midi-message-sent');
            this.flashEndTimer = setTimeout(() => {
                this.flashEndTimer = 0;
                surface.classList.remove('is-midi-message-sent');
            }, lengthMs);
        });
    }

    requestHapticFeedback() {
        if (this.state.get('hapticFeedbackEnabled') !== true)
            return;

        const now = performance.now();

        if (now - this.lastHapticTime < hapticIntervalMs)
            return;

        this.lastHapticTime = now;
        const configured = Number(this.state.get('hapticIntensity'));

        if (this.state.get('nativeTransportInUse')) {
            this.hostingApp.hapticTick(Math.round(Number.isFinite(configured) ? configured : 50));
            return;
        }

        const intensity = clamp(Number.isFinite(configured) ? configured : 50, 0, 100);

        // Before the first touch the browser refuses vibration anyway and complains in the console.
        const mayVibrate = !navigator.userActivation || navigator.userActivation.hasBeenActive;

        if (intensity > 0 && typeof navigator.vibrate === 'function' && mayVibrate)
            navigator.vibrate(Math.round(intensity * 0.3));
    }
}
