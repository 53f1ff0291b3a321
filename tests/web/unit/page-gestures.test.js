// The numbers behind the page's touch gestures: when two fingers are a page swipe, where a
// swipe leads, the screen edges, and how a released drag slows down.

import test from 'node:test';
import assert from 'node:assert/strict';

import { MomentumController } from '../../../src/web/client/controls/momentum-controller.js';
import { isAtScreenEdge } from '../../../src/web/client/gestures/edge-guard.js';
import { classifyTwoFingerMove, pageAfterSwipe } from '../../../src/web/client/gestures/two-finger-swipe.js';
import { nextBackgroundMode } from '../../../src/web/client/settings/program-settings.js';

test('two fingers: a swipe across, a vertical or spreading move is local, small moves are not decided yet', () => {
    const cases = [
        // Both on buttons: 8 pixels across, more than vertically, each finger 8 the same way.
        { first: [8, 0], second: [8, 0], onButtons: true, expected: 'navigation' },
        { first: [8, 7], second: [8, 7], onButtons: true, expected: 'navigation' },
        { first: [8, 8], second: [8, 8], onButtons: true, expected: null },
        { first: [7, 0], second: [9, 0], onButtons: true, expected: null },
        { first: [-9, 0], second: [-8, 0], onButtons: true, expected: 'navigation' },
        // Elsewhere: 12 pixels across, more than 1.3 times vertically, each finger 4 the same way.
        { first: [8, 0], second: [8, 0], onButtons: false, expected: null },
        { first: [12, 0], second: [12, 0], onButtons: false, expected: 'navigation' },
        { first: [20, 4], second: [4, 4], onButtons: false, expected: 'navigation' },
        { first: [21, 0], second: [3, 0], onButtons: false, expected: null },
        { first: [13, 10], second: [13, 10], onButtons: false, expected: null },
        { first: [13, 9.9], second: [13, 10], onButtons: false, expected: 'navigation' },
        // Local: 8 pixels vertically and more than 1.1 times across, or 16 pixels apart in all.
        { first: [0, 8], second: [0, 8], onButtons: true, expected: 'local' },
        { first: [7, -8], second: [7, -8], onButtons: false, expected: 'local' },
        { first: [7.3, 8], second: [7.3, 8], onButtons: false, expected: null },
        { first: [-8, 0], second: [8, 0], onButtons: true, expected: 'local' },
        { first: [-7, 0], second: [8, 0], onButtons: false, expected: null },
    ];

    for (const { first, second, onButtons, expected } of cases) {
        const movement = ([dx, dy]) => ({ dx, dy });
        assert.equal(classifyTwoFingerMove(movement(first), movement(second), onButtons), expected, JSON.stringify({ first, second, onButtons }));
    }
});

test('a finished swipe moves one page from 80 pixels of centre travel on, and stops at the ends', () => {
    const cases = [
        { page: 'main', travel: -80, expected: 'browsers' },
        { page: 'main', travel: -79.9, expected: 'main' },
        { page: 'main', travel: 80, expected: 'mixer' },
        { page: 'main', travel: -400, expected: 'browsers' },
        { page: 'mixer', travel: -100, expected: 'main' },
        { page: 'mixer', travel: 100, expected: 'mixer' },
        { page: 'browsers', travel: -100, expected: 'browsers' },
        { page: 'browsers', travel: 100, expected: 'main' },
    ];

    for (const { page, travel, expected } of cases)
        assert.equal(pageAfterSwipe(page, travel), expected, `${page} by ${travel}`);
});

test('the edge guard takes touches within 10 pixels of the top and bottom edges', () => {
    const cases = [[0, true], [10, true], [10.5, false], [500, false], [989.5, false], [990, true], [1000, true]];

    for (const [y, atEdge] of cases)
        assert.equal(isAtScreenEdge(y, 1000), atEdge, String(y));
});

test('a release after the finger held still slows the drag\'s speed by the fling\'s friction, and after 100 ms leaves none', () => {
    const cases = [
        { stillMs: 0, expected: 2 },
        { stillMs: 16.67, expected: 2 * 0.89 },
        { stillMs: 50.01, expected: 2 * 0.89 ** 3 },
        { stillMs: 99, expected: 2 * 0.89 ** (99 / 16.67) },
        { stillMs: 100, expected: 0 },
        { stillMs: 200, expected: 0 },
    ];

    for (const { stillMs, expected } of cases)
        assert.ok(Math.abs(MomentumController.releaseVelocity(2, stillMs) - expected) < 1e-9, `${stillMs} ms: ${MomentumController.releaseVelocity(2, stillMs)}`);
});

test('a fling moves until its speed falls below 0.025 pixels per millisecond, each frame counted at most 32 ms', () => {
    // From 1 pixel per millisecond at 16.67 ms frames: 16.67, then 0.89 times each frame before,
    // for 32 frames (0.89 to the 32nd is the first power below 0.025); in all 16.67 x (1 - 0.89^32) / 0.11.
    const cases = [
        { velocity: 1, frameMs: 16.67, frames: 32, pixels: 16.67 * (1 - 0.89 ** 32) / 0.11 },
        { velocity: -1, frameMs: 16.67, frames: 32, pixels: -16.67 * (1 - 0.89 ** 32) / 0.11 },
        // A 50 ms frame counts as 32 ms.
        { velocity: 0.1, frameMs: 50, frames: 7, pixels: 0.1 * 32 * (1 - 0.89 ** (32 / 16.67 * 7)) / (1 - 0.89 ** (32 / 16.67)) },
        { velocity: 0.079, frameMs: 16.67, frames: 0, pixels: 0 },
    ];

    let now = 0;
    const originalNow = MomentumController.now;
    const frames = [];
    MomentumController.now = () => now;
    globalThis.requestAnimationFrame = (callback) => frames.push(callback);
    globalThis.cancelAnimationFrame = () => {};
    globalThis.corvantaMomentumEnabled = true;

    try {
        for (const { velocity, frameMs, frames: expectedFrames, pixels } of cases) {
            const moves = [];
            const momentum = new MomentumController((movement) => moves.push(movement));
            momentum.begin(0);
            momentum.velocity = velocity;
            momentum.release();

            while (frames.length > 0) {
                now += frameMs;
                frames.shift()(now);
            }

            const name = `${velocity} px/ms at ${frameMs} ms frames`;
            assert.equal(moves.length, expectedFrames, name);
            assert.ok(Math.abs(moves.reduce((sum, move) => sum + move, 0) - pixels) < 1e-6, name);
        }
    } finally {
        MomentumController.now = originalNow;
        delete globalThis.requestAnimationFrame;
        delete globalThis.cancelAnimationFrame;
        delete globalThis.corvantaMomentumEnabled;
    }
});

test('the background goes round standard, dark, black', () => {
    assert.deepEqual(['standard', 'dark', 'black'].map(nextBackgroundMode), ['dark', 'black', 'standard']);
});
