import test from 'node:test';
import assert from 'node:assert/strict';

import { ControlAppearance } from '../../../src/web/client/controls/control-appearance.js';
import { fakeElement } from './fake-element.js';

test.afterEach(() => {
    delete globalThis.corvantaGlobalColorIntensity;
});

test('a velocity goes once around the colour wheel, blended towards grey by the intensity', () => {
    const cases = [
        { velocity: 0, intensity: 100, expected: 'rgb(90, 90, 90)' },
        { velocity: 1, intensity: 100, expected: 'rgb(235, 0, 0)' },
        { velocity: 22, intensity: 100, expected: 'rgb(235, 233, 0)' },
        { velocity: 43, intensity: 100, expected: 'rgb(4, 235, 0)' },
        { velocity: 64, intensity: 100, expected: 'rgb(0, 235, 229)' },
        { velocity: 85, intensity: 100, expected: 'rgb(0, 7, 235)' },
        { velocity: 106, intensity: 100, expected: 'rgb(225, 0, 235)' },
        { velocity: 127, intensity: 100, expected: 'rgb(235, 0, 11)' },
        { velocity: 1, intensity: 50, expected: 'rgb(162, 45, 45)' },
        { velocity: 22, intensity: 0, expected: 'rgb(90, 90, 90)' },
        { velocity: 0, intensity: 50, expected: 'rgb(90, 90, 90)' },
        { velocity: 1, intensity: undefined, expected: 'rgb(235, 0, 0)' },
        { velocity: 22, intensity: 250, expected: 'rgb(235, 233, 0)' },
        { velocity: 300, intensity: 100, expected: 'rgb(235, 0, 11)' },
    ];

    for (const { velocity, intensity, expected } of cases)
        assert.equal(ControlAppearance.colourForVelocity(velocity, intensity), expected, `velocity ${velocity} at ${intensity}`);
});

test('text is dark on light colours and light on dark ones, by the mean luma', () => {
    const colour = (velocity) => ControlAppearance.colourForVelocity(velocity, 100);
    const cases = [
        { colours: [colour(22)], expected: 'rgb(20, 20, 20)' },
        { colours: [colour(64)], expected: 'rgb(20, 20, 20)' },
        { colours: [colour(1)], expected: 'rgb(204, 204, 204)' },
        { colours: [colour(85)], expected: 'rgb(204, 204, 204)' },
        { colours: ['rgb(156, 156, 156)'], expected: 'rgb(20, 20, 20)' },
        { colours: ['rgb(155, 155, 155)'], expected: 'rgb(204, 204, 204)' },
        // Yellow and blue together average below the threshold.
        { colours: [colour(22), colour(85)], expected: 'rgb(204, 204, 204)' },
    ];

    for (const { colours, expected } of cases)
        assert.equal(ControlAppearance.textColourFor(...colours), expected, colours.join(' + '));
});

test('the effective intensity multiplies the control and global intensities, each clamped', () => {
    const cases = [
        { global: 100, control: 75, expected: 75 },
        { global: 80, control: 50, expected: 40 },
        { global: undefined, control: 100, expected: 50 },
        { global: 150, control: 120, expected: 100 },
        { global: 100, control: -5, expected: 0 },
        { global: 0, control: 100, expected: 0 },
    ];

    for (const { global, control, expected } of cases) {
        globalThis.corvantaGlobalColorIntensity = global;
        assert.equal(ControlAppearance.getEffectiveIntensity(control), expected, `global ${global}, control ${control}`);
    }
});

test('feedback at intensity 0 is grey yet still marks the control as having feedback', () => {
    globalThis.corvantaGlobalColorIntensity = 100;
    const button = fakeElement(['user-button']);
    button.controlConfiguration = { feedbackIntensity: 0 };

    ControlAppearance.applyFeedback(button, 22);
    assert.equal(button.style.getPropertyValue('--feedback-colour'), 'rgb(90, 90, 90)');
    assert.equal(button.classList.contains('has-feedback'), true);
    assert.equal(button.feedbackVelocity, 22);

    ControlAppearance.applyFeedback(button, 0);
    assert.equal(button.classList.contains('has-feedback'), false);
});

test('fixed colours: faders get a cap gradient, grey when the colour or intensity is 0; the tempo bar gets both ends', () => {
    globalThis.corvantaGlobalColorIntensity = 100;
    const fader = fakeElement(['fader']);
    ControlAppearance.applyColours(fader, { primaryColourVelocity: 22, feedbackIntensity: 100 });
    assert.equal(fader.style.getPropertyValue('--control-colour'), 'rgb(235, 233, 0)');
    assert.equal(fader.style.getPropertyValue('--control-text-colour'), 'rgb(20, 20, 20)');
    assert.equal(fader.style.getPropertyValue('--fader-cap-background'), 'linear-gradient(180deg, rgb(235, 233, 0), rgb(118, 117, 0))');

    ControlAppearance.applyColours(fader, { primaryColourVelocity: 22, feedbackIntensity: 0 });
    assert.equal(fader.style.getPropertyValue('--fader-cap-background'), 'linear-gradient(180deg, rgb(90, 90, 90), rgb(20, 20, 20))');

    const bar = fakeElement(['tempo-bar']);
    ControlAppearance.applyColours(bar, { decreaseColourVelocity: 85, increaseColourVelocity: 1, feedbackIntensity: 100 });
    assert.equal(bar.style.getPropertyValue('--tempo-minus-colour'), 'rgb(0, 7, 235)');
    assert.equal(bar.style.getPropertyValue('--tempo-plus-colour'), 'rgb(235, 0, 0)');
    assert.equal(bar.style.getPropertyValue('--tempo-text-colour'), 'rgb(204, 204, 204)');
});
