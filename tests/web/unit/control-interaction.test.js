import test from 'node:test';
import assert from 'node:assert/strict';

import { hasClaimTravel } from '../../../src/web/client/controls/control-drags.js';
import { ControlInteractionBinder } from '../../../src/web/client/controls/control-interaction-binder.js';
import { faderCapTopPercent, faderValueFor } from '../../../src/web/client/controls/fader-binding.js';
import { bindKnob, handleKnobMovement } from '../../../src/web/client/controls/knob-binding.js';
import { MomentumController } from '../../../src/web/client/controls/momentum-controller.js';
import { bindTempoBar } from '../../../src/web/client/controls/tempo-bar-binding.js';
import { installFakeClock } from './fake-clock.js';
import { fakeElement } from './fake-element.js';

function recordingBinder() {
    const events = [];
    const binder = new ControlInteractionBinder({
        onRelativeChange: (configuration, steps) => events.push(['relative', steps]),
        onTempoStep: (configuration, step) => events.push(['step', step]),
        onPressNote: () => events.push(['press']),
        onControlChange: (configuration, value) => events.push(['value', value]),
    });
    return { binder, events };
}

test('a fader is drawn for its value: 127 at 2 %, 64 at about 41.7 %, 0 at 82 %', () => {
    assert.equal(faderCapTopPercent(127), 2);
    assert.equal(faderCapTopPercent(0), 82);
    assert.ok(Math.abs(faderCapTopPercent(64) - 41.69) < 0.01);
});

test('fader values follow the drag, scaled by the sensitivity and clamped', () => {
    const cases = [
        { startValue: 64, travel: -100, height: 400, sensitivity: 1, expected: 96 },
        { startValue: 64, travel: 400, height: 400, sensitivity: 1, expected: 0 },
        { startValue: 0, travel: -400, height: 400, sensitivity: 0.5, expected: 64 },
        { startValue: 120, travel: -400, height: 400, sensitivity: 1, expected: 127 },
    ];

    for (const { startValue, travel, height, sensitivity, expected } of cases)
        assert.equal(faderValueFor(startValue, 500, 500 + travel, height, sensitivity), expected, JSON.stringify({ travel, sensitivity }));
});

test('a pending drag claims its pointer after 8 pixels, or 16 within the first 45 ms', () => {
    const cases = [
        { travel: 7, elapsed: 100, claims: false },
        { travel: 8, elapsed: 100, claims: true },
        { travel: 12, elapsed: 30, claims: false },
        { travel: 16, elapsed: 30, claims: true },
    ];

    for (const { travel, elapsed, claims } of cases)
        assert.equal(hasClaimTravel(travel, elapsed), claims, `${travel} px after ${elapsed} ms`);
});

test('knob steps come from accumulated pixels: 8 per step at speed 100, 16 at speed 50', () => {
    const { binder, events } = recordingBinder();
    const knob = fakeElement(['knob']);
    knob.controlConfiguration = { speed: 100 };
    bindKnob(binder, knob);

    handleKnobMovement(binder, knob, 100);
    assert.deepEqual(events, [['relative', 12]]);
    assert.equal(knob.knobState.accumulator, 4);
    assert.equal(knob.knobAngle, 36 + 72);

    handleKnobMovement(binder, knob, 4);
    assert.deepEqual(events, [['relative', 12], ['relative', 1]]);

    // A new speed applies from the next press.
    events.length = 0;
    knob.controlConfiguration = { speed: 50 };
    knob.dispatch('pointerdown', { pointerId: 1, pointerType: 'mouse', button: 0, buttons: 1, clientX: 0 });
    handleKnobMovement(binder, knob, 15);
    assert.deepEqual(events, []);
    handleKnobMovement(binder, knob, -31);
    assert.deepEqual(events, [['relative', -1]]);
});

test('a press or drag ends on the mapping it began with when the mapping changes meanwhile; the next press takes the new one', () => {
    const pointer = (type, x, y) => ({ pointerId: 1, pointerType: 'mouse', button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: x, clientY: y });
    const mapping = (number, channel) => ({ messageNumber: number, midiChannel: channel, speed: 100 });
    const cases = [
        { kind: 'user-button', moves: [], expected: ['start 77/3', 'end 77/3', 'start 54/1', 'end 54/1'] },
        { kind: 'fader', moves: [[0, -50], [0, -100]], expected: ['value 77/3', 'value 77/3', 'value 54/1', 'value 54/1'] },
        { kind: 'knob', moves: [[40, 0], [80, 0]], expected: ['relative 77/3', 'relative 77/3', 'relative 54/1', 'relative 54/1'] },
        { kind: 'tempo-bar', moves: [[80, 0], [120, 0]], expected: ['relative 77/3', 'relative 77/3', 'relative 54/1', 'relative 54/1'] },
    ];

    for (const { kind, moves, expected } of cases) {
        const events = [];
        const record = (name) => (configuration) => events.push(`${name} ${configuration.messageNumber}/${configuration.midiChannel}`);
        const binder = new ControlInteractionBinder({ onNoteStart: record('start'), onNoteEnd: record('end'), onControlChange: record('value'), onRelativeChange: record('relative') });
        const control = fakeElement([kind]);
        control.controlConfiguration = mapping(77, 3);
        binder.bind(control);

        const press = () => {
            control.dispatch('pointerdown', pointer('pointerdown', 0, 0));
            moves.forEach(([x, y], index) => {
                control.dispatch('pointermove', pointer('pointermove', x, y));

                // Another page saves a new mapping while the control is held.
                if (index === 0)
                    control.controlConfiguration = mapping(54, 1);
            });

            if (moves.length === 0)
                control.controlConfiguration = mapping(54, 1);

            control.dispatch('pointerup', pointer('pointerup', 0, 0));
        };

        press();
        control.controlConfiguration = mapping(54, 1);
        press();
        assert.deepEqual(events, expected, kind);
    }
});

test('fingers on one pad make one press: one note-on, and one note-off when the last finger lets go, however it does', () => {
    // Steps: 'down N' and 'up N' for finger N, 'cancel N', 'wait N' ms, 'remap N' (the pad's note
    // becomes N), 'swipe' (a page swipe begins, which lets go as the page hiding does), 'look'
    // (whether the pad looks pressed).
    const cases = [
        { what: 'lower pad, the first finger lifts first', steps: ['down 1', 'down 2', 'up 1', 'look', 'up 2', 'look'],
          expected: ['down 1', 'on 10', 'down 2', 'up 1', 'look', 'pressed', 'up 2', 'off 10', 'look', 'released'] },
        { what: 'lower pad, the last finger cancelled', steps: ['down 1', 'down 2', 'up 2', 'cancel 1'],
          expected: ['down 1', 'on 10', 'down 2', 'up 2', 'cancel 1', 'off 10'] },
        { what: 'a page swipe begins', steps: ['down 1', 'down 2', 'swipe', 'up 1', 'up 2'],
          expected: ['down 1', 'on 10', 'down 2', 'swipe', 'off 10', 'up 1', 'up 2'] },
        { what: 'in edit mode, the first finger\'s long press opens the editor', edit: true, steps: ['down 1', 'wait 100', 'down 2', 'wait 450', 'up 1', 'up 2'],
          expected: ['down 1', 'on 10', 'wait 100', 'down 2', 'wait 450', 'editor', 'off 10', 'up 1', 'up 2'] },
        { what: 'upper workspace, the second finger joins a sounding note', upper: true, steps: ['down 1', 'wait 20', 'down 2', 'wait 20', 'up 1', 'up 2'],
          expected: ['down 1', 'wait 20', 'on 10', 'down 2', 'wait 20', 'up 1', 'up 2', 'off 10'] },
        { what: 'upper workspace, the first finger lifts before its start', upper: true, steps: ['down 1', 'down 2', 'up 1', 'wait 20', 'up 2'],
          expected: ['down 1', 'down 2', 'up 1', 'wait 20', 'on 10', 'up 2', 'off 10'] },
        { what: 'upper workspace, both lift before the start: one tap', upper: true, steps: ['down 1', 'down 2', 'up 1', 'up 2', 'wait 20'],
          expected: ['down 1', 'down 2', 'up 1', 'up 2', 'on 10', 'off 10', 'wait 20'] },
        { what: 'upper workspace, the second finger cancelled before the start', upper: true, steps: ['down 1', 'down 2', 'cancel 2', 'wait 20', 'up 1'],
          expected: ['down 1', 'down 2', 'cancel 2', 'wait 20', 'on 10', 'up 1', 'off 10'] },
        { what: 'the pad remapped between the fingers: two notes, each ends with its own finger', steps: ['down 1', 'remap 12', 'down 2', 'up 1', 'up 2'],
          expected: ['down 1', 'on 10', 'remap 12', 'down 2', 'on 12', 'up 1', 'off 10', 'up 2', 'off 12'] },
    ];

    for (const { what, steps, expected, edit = false, upper = false } of cases) {
        const clock = installFakeClock();
        const events = [];
        const binder = new ControlInteractionBinder({
            onNoteStart: (configuration) => events.push('on ' + configuration.messageNumber),
            onNoteEnd: (configuration) => events.push('off ' + configuration.messageNumber),
            isEditEnabled: () => edit,
            // The editor's dialog covers the page, which lets go of every press.
            onEditRequested: () => {
                events.push('editor');
                binder.releaseAll();
            },
        });
        const pad = fakeElement([upper ? 'user-button' : 'control-button']);
        pad.closest = (selector) => (upper && selector === '#top-workspace-swipe-region' ? {} : null);
        pad.controlConfiguration = { id: 'control-43', messageNumber: 10, midiChannel: 1 };
        binder.bind(pad);

        try {
            for (const step of steps) {
                const [name, number] = step.split(' ');
                const finger = { pointerId: Number(number), pointerType: 'touch', button: 0, buttons: 1 };
                events.push(step);

                if (name === 'down')
                    pad.dispatch('pointerdown', finger);
                else if (name === 'up')
                    pad.dispatch('pointerup', finger);
                else if (name === 'cancel')
                    pad.dispatch('pointercancel', finger);
                else if (name === 'wait')
                    clock.advance(Number(number));
                else if (name === 'remap')
                    pad.controlConfiguration = Object.assign({}, pad.controlConfiguration, { messageNumber: Number(number) });
                else if (name === 'swipe')
                    binder.handleNavigationStart();
                else
                    events.push(pad.classList.contains('is-pressed') ? 'pressed' : 'released');
            }

            assert.deepEqual(events, expected, what);
            assert.equal(pad.classList.contains('is-pressed') || pad.classList.contains('is-touch-pending'), false, what + ': still looks pressed');
        } finally {
            clock.uninstall();
        }
    }
});

test('tempo bar: nothing within 50 pixels, then 12 pixels per step at speed 100; a tap on a zone is one step', () => {
    const { binder, events } = recordingBinder();
    const bar = fakeElement(['tempo-bar']);
    bar.controlConfiguration = { speed: 100 };
    bindTempoBar(binder, bar);
    const pointer = (type, clientX, target = bar) => bar.dispatch(type, { pointerId: 1, pointerType: 'touch', button: 0, buttons: 1, clientX, target });

    pointer('pointerdown', 500);
    pointer('pointermove', 550);
    assert.deepEqual(events, []);
    pointer('pointermove', 574);
    assert.deepEqual(events, [['relative', 2]]);
    pointer('pointerup', 574);

    events.length = 0;
    const minusZone = { closest: (selector) => (selector === '.tempo-decrease' ? minusZone : null) };
    pointer('pointerdown', 100, minusZone);
    pointer('pointermove', 140, minusZone);
    pointer('pointerup', 140, minusZone);
    assert.deepEqual(events, [['step', -1]]);
});

test('momentum: the velocity follows each movement and a slow release does not fling', () => {
    let now = 0;
    const originalNow = MomentumController.now;
    MomentumController.now = () => now;
    const frames = [];
    globalThis.requestAnimationFrame = (callback) => frames.push(callback);
    globalThis.cancelAnimationFrame = () => {};
    globalThis.corvantaMomentumEnabled = true;

    try {
        const moved = [];
        const momentum = new MomentumController((pixels) => moved.push(pixels));
        momentum.begin(0);
        now = 10;
        assert.equal(momentum.record(20), 20);
        assert.ok(Math.abs(momentum.velocity - 2 * 0.28) < 1e-9);

        momentum.velocity = 0.07;
        momentum.release();
        assert.equal(frames.length, 0);

        momentum.velocity = 1;
        globalThis.corvantaMomentumEnabled = false;
        momentum.release();
        assert.equal(frames.length, 0);

        globalThis.corvantaMomentumEnabled = true;
        momentum.release();
        assert.equal(frames.length, 1);
        frames.shift()(now + 100);
        assert.deepEqual(moved, [32]);
        assert.ok(momentum.velocity < 1);
    } finally {
        MomentumController.now = originalNow;
        delete globalThis.requestAnimationFrame;
        delete globalThis.cancelAnimationFrame;
        delete globalThis.corvantaMomentumEnabled;
    }
});
