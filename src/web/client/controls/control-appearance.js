import { clamp } from '../shared/clamp.js';

/**
 * The colour rule shared by feedback and by the fixed colours that the user picks for faders,
 * knobs and the tempo bar: a velocity goes once around the colour wheel, blended towards a
 * neutral grey as the intensity falls.
 */
export class ControlAppearance {
    static get neutralGrey() { return 'rgb(90, 90, 90)'; }
    static get darkText() { return 'rgb(20, 20, 20)'; }
    static get lightText() { return 'rgb(204, 204, 204)'; }

    static numberOr(value, fallback) {
        const number = Number(value);
        return (value === null || value === undefined || value === '' || !Number.isFinite(number)) ? fallback : number;
    }

    static getGlobalIntensity() {
        return clamp(ControlAppearance.numberOr(globalThis.corvantaGlobalColorIntensity, 50), 0, 100);
    }

    static getEffectiveIntensity(controlIntensity) {
        const control = clamp(ControlAppearance.numberOr(controlIntensity, 100), 0, 100);
        return control * ControlAppearance.getGlobalIntensity() / 100;
    }

    static colourComponentsForVelocity(velocity, intensity = 100) {
        const clampedVelocity = Math.round(clamp(ControlAppearance.numberOr(velocity, 0), 0, 127));

        if (clampedVelocity === 0)
            return [90, 90, 90];

        const hue = (clampedVelocity - 1) / 127;
        const value = 0.92;
        const sector = Math.floor(hue * 6);
        const fraction = hue * 6 - sector;

        const byComponents = [
            [value, value * fraction, 0],
            [value * (1 - fraction), value, 0],
            [0, value, value * fraction],
            [0, value * (1 - fraction), value],
            [value * fraction, 0, value],
            [value, 0, value * (1 - fraction)],
        ];

        const blend = clamp(ControlAppearance.numberOr(intensity, 100), 0, 100) / 100;
        return byComponents[sector % 6].map((component) => Math.round(component * 255 * blend + 90 * (1 - blend)));
    }

    static colourForVelocity(velocity, intensity = 100) {
        return ControlAppearance.formatColour(ControlAppearance.colourComponentsForVelocity(velocity, intensity));
    }

    static formatColour(components) {
        return 'rgb(' + components.join(', ') + ')';
    }

    static parseColour(colour) {
        const match = /^rgb\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*\)$/.exec(String(colour).trim());
        return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : [90, 90, 90];
    }

    /** Dark text on light colours and light text on dark ones, judged by the mean luma of the colours. */
    static textColourFor(...colours) {
        if (colours.length === 0)
            return ControlAppearance.lightText;

        // In thousandths, so that a grey of exactly 156 is not pushed below the threshold by rounding.
        const totalLumaThousandths = colours.reduce((sum, colour) => {
            const [red, green, blue] = ControlAppearance.parseColour(colour);
            return sum + 299 * red + 587 * green + 114 * blue;
        }, 0);

        return totalLumaThousandths >= 156000 * colours.length ? ControlAppearance.darkText : ControlAppearance.lightText;
    }

    static halfTowardsBlack(colour) {
        return ControlAppearance.formatColour(ControlAppearance.parseColour(colour).map((component) => Math.round(component / 2)));
    }

    static controlKind(control) {
        const classes = control.classList;

        if (classes.contains('tempo-bar'))
            return 'tempo-bar';
        if (classes.contains('knob'))
            return 'knob';
        if (classes.contains('fader'))
            return 'fader';
        if (classes.contains('user-button'))
            return 'user-button';
        return 'control-button';
    }

    static applyColours(control, configuration) {
        const kind = ControlAppearance.controlKind(control);
        const intensity = ControlAppearance.getEffectiveIntensity(configuration.feedbackIntensity);
        const style = control.style;

        if (kind === 'tempo-bar') {
            const minus = ControlAppearance.colourForVelocity(configuration.decreaseColourVelocity, intensity);
            const plus = ControlAppearance.colourForVelocity(configuration.increaseColourVelocity, intensity);
            style.setProperty('--tempo-minus-colour', minus);
            style.setProperty('--tempo-plus-colour', plus);
            style.setProperty('--tempo-text-colour', ControlAppearance.textColourFor(minus, plus));
            return;
        }

        if (kind !== 'knob' && kind !== 'fader')
            return;

        const velocity = ControlAppearance.numberOr(configuration.primaryColourVelocity, 0);
        const colour = ControlAppearance.colourForVelocity(velocity, intensity);
        style.setProperty('--control-colour', colour);
        style.setProperty('--control-text-colour', ControlAppearance.textColourFor(colour));

        if (kind === 'fader') {
            const neutral = Math.round(velocity) <= 0 || intensity <= 0;
            const capBackground = neutral
                ? 'linear-gradient(180deg, rgb(90, 90, 90), rgb(20, 20, 20))'
                : 'linear-gradient(180deg, ' + colour + ', ' + ControlAppearance.halfTowardsBlack(colour) + ')';
            style.setProperty('--fader-cap-background', capBackground);
        }
    }

    static applyFeedback(control, velocity) {
        const configuration = control.controlConfiguration || {};
        const clamped = Math.round(clamp(ControlAppearance.numberOr(velocity, 0), 0, 127));
        const colour = ControlAppearance.colourForVelocity(clamped, ControlAppearance.getEffectiveIntensity(configuration.feedbackIntensity));

        control.feedbackVelocity = clamped;
        control.style.setProperty('--feedback-colour', colour);
        control.style.setProperty('--feedback-text-colour', ControlAppearance.textColourFor(colour));
        control.classList.toggle('has-feedback', clamped > 0);
    }
}
