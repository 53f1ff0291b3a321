import test from 'node:test';
import assert from 'node:assert/strict';

import { ControlFeedback } from '../../../src/web/client/feedback/control-feedback.js';
import { PageState } from '../../../src/web/client/state/page-state.js';

/**
 * Feedback brought to an editor that records what each control shows and how often it was drawn,
 * with display frames that come only when the test says. Notes address controls as the factory
 * maps them: note 40 on channel 1 is control-1, note 41 control-2.
 */
function feedbackUnderTest() {
    const shown = new Map();
    let draws = 0;
    const notes = new Map([['1 40', 'control-1'], ['1 41', 'control-2']]);
    const editor = {
        applyFeedback: (id, velocity) => {
            ++draws;
            shown.set(id, velocity);
        },
        applyMidiFeedback: (channel, note, velocity) => {
            ++draws;
            shown.set(notes.get(channel + ' ' + note), velocity);
        },
    };
    const frames = [];
    const feedback = new ControlFeedback(new PageState({ nativeTransportInUse: false, globalColorIntensity: 100 }), editor, (callback) => frames.push(callback));

    return {
        feedback,
        shown: () => Object.fromEntries(shown),
        draws: () => draws,
        frame: () => frames.splice(0).forEach((callback) => callback()),
        framesAsked: () => frames.length,
    };
}

test('feedback is drawn once a frame: the newest value of each control, every control, in the order they came', () => {
    const push = (id, velocity) => (feedback) => feedback.applyById(id, velocity);
    const poll = (...pairs) => (feedback) => feedback.applyValues(pairs.map(([id, velocity]) => ({ id, velocity })));
    const app = (note, velocity) => (feedback) => feedback.applyByNote(1, note, velocity);
    const cases = [
        { what: 'a burst on one control', arrivals: [push('control-1', 5), push('control-1', 9), push('control-1', 0), push('control-1', 22)],
          shown: { 'control-1': 22 }, draws: 1 },
        { what: 'a burst over several controls', arrivals: [push('control-1', 5), push('control-2', 7), push('control-3', 9), push('control-2', 1)],
          shown: { 'control-1': 5, 'control-2': 1, 'control-3': 9 }, draws: 3 },
        { what: 'a push after the feedback state', arrivals: [poll(['control-1', 5], ['control-2', 7]), push('control-1', 9)],
          shown: { 'control-1': 9, 'control-2': 7 }, draws: 2 },
        { what: 'the feedback state after a push', arrivals: [push('control-1', 9), poll(['control-1', 5], ['control-2', 7])],
          shown: { 'control-1': 5, 'control-2': 7 }, draws: 2 },
        { what: 'the hosting app\'s note after a push to its control', arrivals: [push('control-1', 9), app(40, 3)],
          shown: { 'control-1': 3 }, draws: 2 },
        { what: 'a push, the hosting app\'s note, and the push again', arrivals: [push('control-1', 9), app(40, 3), push('control-1', 12), app(41, 4)],
          shown: { 'control-1': 12, 'control-2': 4 }, draws: 3 },
        { what: 'a value of no number', arrivals: [push('control-1', 9), push('control-1', 'x'), poll(['control-1', null]), app(40, NaN)],
          shown: { 'control-1': 9 }, draws: 1 },
    ];

    for (const { what, arrivals, shown, draws } of cases) {
        const page = feedbackUnderTest();
        arrivals.forEach((arrive) => arrive(page.feedback));

        assert.deepEqual(page.shown(), {}, what + ': drawn before the frame');
        assert.equal(page.framesAsked(), 1, what + ': frames asked for');
        page.frame();
        assert.deepEqual(page.shown(), shown, what);
        assert.equal(page.draws(), draws, what + ': draws');
    }
});

test('feedback that comes after a frame is drawn at the next one; a quiet page asks for no frame', () => {
    const page = feedbackUnderTest();
    page.feedback.applyById('control-1', 5);
    page.frame();
    assert.equal(page.framesAsked(), 0);

    page.feedback.applyById('control-1', 7);
    page.feedback.applyById('control-2', 8);
    assert.equal(page.framesAsked(), 1);
    page.frame();

    assert.deepEqual(page.shown(), { 'control-1': 7, 'control-2': 8 });
    assert.equal(page.draws(), 3);
    assert.equal(page.framesAsked(), 0);
});
