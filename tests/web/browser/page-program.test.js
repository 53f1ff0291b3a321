// The page against the real program: the build with virtual MIDI ports, so that a press can be
// read from the arranger's output port and feedback written into its input. Runs inside an
// isolated network namespace with a HOME of its own; each test starts the program afresh.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { withOpenPage, waitUntil, connectionErrorPatterns, centreOf, pressAndRelease } = require('../support/browser-harness');
const { programPort, withArrangerPorts, noteLogLines, useProgramFixture } = require('../support/program-under-test');

const withProgram = useProgramFixture(test);

test('the page loads from the program without errors and shows the 73 controls with their factory names', async () => {
    await withProgram({}, {}, async ({ page }) => {
        const shown = await page.evaluate(() => {
            const label = (id) => {
                const control = document.querySelector(`[data-control-id="${id}"]`);
                return (control.querySelector('.fader-cap') || control.querySelector('strong') || control).textContent;
            };
            return {
                count: document.querySelectorAll('.user-button, .control-button, .knob, .fader, .tempo-bar').length,
                left: label('control-5'),
                master: label('cc-control-15'),
                tempoPressNote: document.getElementById('tempo-bar').controlConfiguration.pressNoteNumber,
            };
        });

        assert.deepEqual(shown, { count: 73, left: 'Left', master: 'Master', tempoPressNote: 110 });
    });
});

test('a press reaches the arranger as the note of its mapping, on and off', async () => {
    await withProgram(withArrangerPorts, {}, async ({ page, program }) => {
        const mapping = await page.evaluate(() => document.querySelector('[data-control-id="control-33"]').controlConfiguration);
        await pressAndRelease(page, '[data-control-id="control-33"]');

        const { on, off } = noteLogLines(mapping);
        await waitUntil(() => program.outputLog() === on + off, 'the note on and off at the output');
    });
});

test('an error reply of the program shows the program\'s reason', async () => {
    // No MIDI output is chosen: the program answers the press with the reason.
    await withProgram({}, {}, async ({ page }) => {
        await pressAndRelease(page, '[data-control-id="control-33"]');
        await waitUntil(() => page.evaluate(() => document.getElementById('settings-toast').textContent === 'Select a MIDI output device before sending a message.'),
                        'the error toast');
        assert.equal(await page.evaluate(() => document.getElementById('settings-toast').hidden), false);
    });
});

test('feedback from the arranger is pushed to an open page and polled by one that opens later, in the same colour', async () => {
    await withProgram(withArrangerPorts, {}, async ({ page, program, browser }) => {
        const look = (target) => target.evaluate(() => {
            const control = document.querySelector('[data-control-id="control-1"]');
            return { hasFeedback: control.classList.contains('has-feedback'), colour: control.style.getPropertyValue('--feedback-colour') };
        });

        // control-1 is note 40 on channel 1; velocity 22 at full intensity is yellow.
        await program.sendFromArranger('90 28 16');
        await waitUntil(async () => (await look(page)).hasFeedback, 'the pushed feedback');
        assert.deepEqual(await look(page), { hasFeedback: true, colour: 'rgb(235, 233, 0)' });

        await withOpenPage(browser, { port: programPort }, {}, async (later) => {
            await waitUntil(async () => (await look(later.page)).hasFeedback, 'the polled feedback');
            assert.deepEqual(await look(later.page), { hasFeedback: true, colour: 'rgb(235, 233, 0)' });
        });

        await program.sendFromArranger('80 28 00');
        await waitUntil(async () => !(await look(page)).hasFeedback, 'the note-off to clear the colour');
    });
});

test('with the program quit, the unavailable overlay appears after the third failed check', async () => {
    await withProgram({}, { allowedErrors: connectionErrorPatterns }, async ({ page, program }) => {
        const overlayShown = () => page.evaluate(() => !document.getElementById('bridge-unavailable-overlay').hidden);
        assert.equal(await overlayShown(), false);

        await program.stop();
        // Covered at once, as connecting; the text says more at the third failed check.
        await waitUntil(() => page.evaluate(() => document.getElementById('bridge-unavailable-overlay').getAttribute('data-link-cover') === 'unavailable'),
                        'the unavailable overlay');
        assert.equal(await overlayShown(), true);
        assert.deepEqual(await page.evaluate(() => document.getElementById('bridge-unavailable-overlay').innerText.split('\n').filter(Boolean)),
                         ['Corvanta unavailable', 'Start Corvanta on your computer.']);
    });
});
