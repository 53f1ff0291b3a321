import test from 'node:test';
import assert from 'node:assert/strict';

import { ControlAppearance } from '../../../src/web/client/controls/control-appearance.js';
import { MomentumController } from '../../../src/web/client/controls/momentum-controller.js';
import { createPageState, publishedStateNames } from '../../../src/web/client/state/create-page-state.js';
import { PageState } from '../../../src/web/client/state/page-state.js';

/** A state with the given values and a log of every change it announces. */
function recordedState(initialValues) {
    const state = new PageState(initialValues);
    const log = [];

    for (const name of Object.keys(initialValues))
        state.subscribe(name, (value, previous) => log.push([name, previous, value]));

    return { state, log };
}

test('a change is announced once with the new and the previous value; an equal value announces nothing', () => {
    const list = ['styles', 'presets', 'styles'];
    const cases = [
        { what: 'new number', initial: 100, next: 40, announced: true },
        { what: 'same number', initial: 100, next: 100, announced: false },
        { what: 'true to false', initial: true, next: false, announced: true },
        { what: 'undefined to a number', initial: undefined, next: 30, announced: true },
        { what: 'NaN again', initial: NaN, next: NaN, announced: false },
        { what: 'zero to minus zero', initial: 0, next: -0, announced: true },
        { what: 'text', initial: 'fill', next: 'fit', announced: true },
        { what: 'equal list in a new array', initial: list, next: list.slice(), announced: false },
        { what: 'list with one name changed', initial: list, next: ['styles', 'banks', 'styles'], announced: true },
        { what: 'shorter list', initial: list, next: ['styles'], announced: true },
        { what: 'object by identity', initial: { a: 1 }, next: { a: 1 }, announced: true },
    ];

    for (const { what, initial, next, announced } of cases) {
        const { state, log } = recordedState({ value: initial });
        state.set('value', next);

        if (announced) {
            assert.equal(log.length, 1, what);
            assert.deepEqual(log[0], ['value', initial, state.get('value')], what);
        } else {
            assert.deepEqual(log, [], what);
        }

        state.set('value', next);
        assert.equal(log.length, announced ? 1 : 0, what + ', set a second time');
    }
});

test('an update sets every value before any subscriber hears of it', () => {
    const state = new PageState({ layoutMode: 'fill', slowFaders: true, editModeEnabled: false });
    const seen = [];
    state.subscribe('layoutMode', () => seen.push(['layoutMode', state.get('slowFaders'), state.get('editModeEnabled')]));
    state.subscribe('editModeEnabled', () => seen.push(['editModeEnabled', state.get('layoutMode'), state.get('slowFaders')]));

    state.update({ layoutMode: 'fit', slowFaders: false, editModeEnabled: true });
    assert.deepEqual(seen, [['layoutMode', false, true], ['editModeEnabled', 'fit', false]]);
});

test('a derived value follows its sources, is announced only when it changes, and cannot be set', () => {
    const state = createPageState(false);
    const sensitivities = [];
    state.subscribe('faderSensitivity', (value) => sensitivities.push(value));

    assert.equal(state.get('faderSensitivity'), 0.5);
    state.set('slowFaders', false);
    state.set('slowFaders', false);
    state.update({ slowFaders: true, momentumEnabled: false });
    assert.deepEqual(sensitivities, [1, 0.5]);
    assert.throws(() => state.set('faderSensitivity', 1), /computes "faderSensitivity"/);

    const cases = [
        { hosted: false, transport: 'usb', inUse: false },
        { hosted: false, transport: 'wifi', inUse: false },
        { hosted: true, transport: 'usb', inUse: true },
        { hosted: true, transport: 'wifi', inUse: false },
    ];

    for (const { hosted, transport, inUse } of cases) {
        const pageState = createPageState(hosted);
        pageState.set('activeMidiTransport', transport);
        assert.equal(pageState.get('nativeTransportInUse'), inUse, `hosted ${hosted}, ${transport}`);
    }

    assert.equal(createPageState(true).get('activeMidiTransport'), 'usb');
    assert.equal(createPageState(false).get('activeMidiTransport'), 'wifi');
});

test('unsubscribing stops the announcements; a subscriber that leaves during one does not disturb the others', () => {
    const { state, log } = recordedState({ value: 0 });
    const calls = [];
    let unsubscribeFirst = null;
    unsubscribeFirst = state.subscribe('value', () => {
        calls.push('first');
        unsubscribeFirst();
    });
    state.subscribe('value', () => calls.push('second'));

    state.set('value', 1);
    state.set('value', 2);
    assert.deepEqual(calls, ['first', 'second', 'second']);
    assert.equal(log.length, 2);
});

test('a subscriber that throws does not keep the others from hearing of the change; the writer gets the error', () => {
    const state = new PageState({ backgroundMode: 'standard', editModeEnabled: false });
    const heard = [];
    state.subscribe('backgroundMode', () => {
        throw new Error('broken listener');
    });
    state.subscribe('backgroundMode', (mode) => heard.push(mode));
    state.subscribe('editModeEnabled', (enabled) => heard.push(enabled));

    assert.throws(() => state.update({ backgroundMode: 'dark', editModeEnabled: true }), /broken listener/);
    assert.deepEqual(heard, ['dark', true]);
    assert.equal(state.get('backgroundMode'), 'dark');
});

test('names the state does not hold are refused, and a stored list cannot be changed behind its back', () => {
    const state = new PageState({ tomberPanelAssignments: ['styles', 'presets', 'styles'] });

    assert.throws(() => state.get('tomberPanelAssigments'), /holds no "tomberPanelAssigments"/);
    assert.throws(() => state.set('editMode', true), /holds no "editMode"/);
    assert.throws(() => state.subscribe('editMode', () => {}), /holds no "editMode"/);
    assert.throws(() => state.define('tomberPanelAssignments', []), /already holds/);

    const source = ['banks', 'lyrics', 'styles'];
    state.set('tomberPanelAssignments', source);
    source[0] = 'presets';
    assert.deepEqual(state.get('tomberPanelAssignments'), ['banks', 'lyrics', 'styles']);
    assert.throws(() => state.get('tomberPanelAssignments').push('styles'), TypeError);
});

test('published values are read and written on the global object through the state', () => {
    const state = createPageState(false);
    const target = {};
    state.publishOnGlobal(target, publishedStateNames());

    assert.deepEqual(Object.keys(target).sort(), [
        'corvantaBackgroundMode', 'corvantaEditModeEnabled', 'corvantaFaderSensitivity', 'corvantaGlobalColorIntensity',
        'corvantaHapticFeedbackEnabled', 'corvantaHapticIntensity', 'corvantaLayoutMode', 'corvantaMomentumEnabled',
        'corvantaSlowFaders', 'corvantaTomberPanelAssignments', 'corvantaUpperGestureArbiter', 'corvantaVisualFeedbackBar',
        'corvantaVisualFeedbackButtons', 'corvantaVisualFeedbackEnabled', 'corvantaVisualFeedbackFaders',
        'corvantaVisualFeedbackIntensity', 'corvantaVisualFeedbackKnobs', 'corvantaVisualFeedbackLengthMs',
    ]);
    assert.deepEqual([target.corvantaGlobalColorIntensity, target.corvantaHapticIntensity, target.corvantaFaderSensitivity,
                      target.corvantaMomentumEnabled, target.corvantaVisualFeedbackIntensity, target.corvantaUpperGestureArbiter],
                     [100, 50, 0.5, true, undefined, null]);

    const intensities = [];
    state.subscribe('globalColorIntensity', (value) => intensities.push(value));
    target.corvantaGlobalColorIntensity = 40;
    state.set('globalColorIntensity', 60);
    assert.deepEqual(intensities, [40, 60]);
    assert.equal(target.corvantaGlobalColorIntensity, 60);

    state.set('slowFaders', false);
    assert.equal(target.corvantaFaderSensitivity, 1);
    assert.throws(() => {
        target.corvantaFaderSensitivity = 0.5;
    }, /computes "faderSensitivity"/);
});

test('the other scripts read the page settings through the state', () => {
    const state = createPageState(false);
    const names = publishedStateNames();
    const frames = [];
    globalThis.requestAnimationFrame = (callback) => frames.push(callback);
    globalThis.cancelAnimationFrame = () => {};
    state.publishOnGlobal(globalThis, names);

    try {
        state.set('globalColorIntensity', 50);
        assert.equal(ControlAppearance.getEffectiveIntensity(80), 40);

        const momentum = new MomentumController(() => {});
        momentum.begin(0);
        momentum.velocity = 1;
        state.set('momentumEnabled', false);
        momentum.release();
        assert.equal(frames.length, 0);

        state.set('momentumEnabled', true);
        momentum.release();
        assert.equal(frames.length, 1);
    } finally {
        for (const name of names)
            delete globalThis[PageState.globalName(name)];
        delete globalThis.requestAnimationFrame;
        delete globalThis.cancelAnimationFrame;
    }
});
