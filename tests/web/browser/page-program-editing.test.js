'use strict';

// The control editor and the settings panel against the real program (the build with virtual
// MIDI ports, in the isolated network namespace): what an edit changes in what a control sends
// and how it looks, across a reload and a restart; Reset; every page setting, followed by a
// second page; and a second page that plays every change of the mappings, from an editor or
// from the window's Restore Defaults and Load Settings, without cutting a note it holds.

const test = require('node:test');
const assert = require('node:assert/strict');

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { withOpenPage, waitUntil, connectionErrorPatterns, waitForTransitions, shownToast, centreOf, waitForPageSocket } = require('../support/browser-harness');
const { programPort, withArrangerPorts, noteLogLines, useProgramFixture } = require('../support/program-under-test');
const { ProgramWindow } = require('../support/program-window');

const withProgram = useProgramFixture(test);
/** The program's stored mapping of a control. */
const storedControl = async (program, id) => (await program.postJson('/api/control-configuration', { operation: 'get', id, name: '' })).reply.control;

async function openEditorOn(page, program, id) {
    assert.equal((await program.postJson('/api/interface-settings', { setting: 'editMode', enabled: true })).status, 200);
    await page.evaluate(() => window.corvantaPage.refreshFeedbackState());
    await page.evaluate(() => window.corvantaPage.setUpperWorkspacePage('mixer'));
    await waitForTransitions(page);
    await page.evaluate((controlId) => document.querySelector(`[data-control-id="${controlId}"]`).dispatchEvent(
        new MouseEvent('contextmenu', { bubbles: true, cancelable: true })), id);
    await waitUntil(() => page.evaluate(() => document.getElementById('control-editor').open), 'the editor to open');
}

async function saveEditor(page) {
    await page.click('#control-save');
    await waitUntil(() => page.evaluate(() => !document.getElementById('control-editor').open), 'the editor to close');
}

const faderLook = (page) => page.evaluate(() => {
    const fader = document.querySelector('[data-control-id="cc-control-1"]');
    return { number: fader.controlConfiguration.messageNumber, colour: fader.style.getPropertyValue('--control-colour') };
});

async function reloadPage(page) {
    await page.reload();
    await waitUntil(() => page.evaluate(() => document.body.classList.contains('corvanta-ready')), 'the page to load');
}

test('a fader edited to another CC number and colour sends and looks so, after a reload and after a restart', async () => {
    // The page keeps asking while the program restarts.
    await withProgram(withArrangerPorts, { allowedErrors: connectionErrorPatterns }, async ({ page, program }) => {
        await openEditorOn(page, program, 'cc-control-1');
        await page.fill('#control-note', '21');
        await page.evaluate(() => {
            const slider = document.getElementById('primary-colour');
            slider.value = '43';
            slider.dispatchEvent(new Event('input', { bubbles: true }));
        });
        await saveEditor(page);

        // Colour 43 (green) at the fader's intensity of 50 and the full global intensity.
        const green = await page.evaluate(() => ControlAppearance.colourForVelocity(43, 50));
        assert.deepEqual(await faderLook(page), { number: 21, colour: green });

        const fader = await page.evaluate(() => {
            const box = document.querySelector('[data-control-id="cc-control-1"] .fader-cap').getBoundingClientRect();
            return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
        });
        await page.mouse.move(fader.x, fader.y);
        await page.mouse.down();
        await page.mouse.move(fader.x, fader.y - 60, { steps: 4 });
        await page.mouse.up();
        await waitUntil(() => /^B0 15 [0-9A-F]{2}$/m.test(program.outputLog()), 'the change on controller 21 at the output');
        assert.doesNotMatch(program.outputLog(), /^B0 41 /m);

        await reloadPage(page);
        assert.deepEqual(await faderLook(page), { number: 21, colour: green });

        await program.stop();
        await program.start();
        await reloadPage(page);
        assert.deepEqual(await faderLook(page), { number: 21, colour: green });
    });
});

test('Reset asks with the control\'s name and brings back its factory mapping; an emptied number keeps the old one', async () => {
    await withProgram({}, {}, async ({ page, program }) => {
        const factory = await storedControl(program, 'cc-control-1');

        await openEditorOn(page, program, 'cc-control-1');
        await page.fill('#control-name', 'Strings');
        await page.fill('#control-note', '');
        await page.fill('#control-channel', '4');
        await saveEditor(page);
        assert.deepEqual(await storedControl(program, 'cc-control-1'), Object.assign({}, factory, { name: 'Strings', midiChannel: 4 }));

        await openEditorOn(page, program, 'cc-control-1');
        await page.click('#control-reset');
        assert.equal(await page.textContent('#confirmation-dialog-text'), 'Reset Strings to factory settings?');
        await page.click('#confirmation-dialog-continue');
        await waitUntil(() => page.evaluate(() => !document.getElementById('control-editor').open), 'the editor to close');

        assert.deepEqual(await storedControl(program, 'cc-control-1'), factory);
        assert.deepEqual(await page.evaluate(() => {
            const fader = document.querySelector('[data-control-id="cc-control-1"]');
            return [fader.controlConfiguration.midiChannel, fader.querySelector('.fader-cap').textContent];
        }), [factory.midiChannel, factory.name]);
    });
});

test('every page setting reaches the program with its toast, and a second page follows within its poll', async () => {
    const cases = [
        { button: 'momentum-mode-button', field: 'momentumEnabled', value: false, toast: 'Momentum Deactivated' },
        { button: 'slow-mode-button', field: 'slowFaders', value: false, toast: 'Slow Faders Deactivated' },
        { button: 'haptic-feedback-button', field: 'hapticFeedbackEnabled', toast: 'Haptic Feedback ', flips: true },
        { button: 'visual-feedback-button', field: 'visualFeedbackEnabled', toast: 'Optical Feedback ', flips: true },
        { button: 'edit-mode-button', field: 'editModeEnabled', value: true, toast: 'Edit Activated' },
        { button: 'layout-mode-button', field: 'layoutMode', value: 'fit', toast: '16:10 Layout Activated' },
        { button: 'background-mode-button', field: 'backgroundMode', value: 'dark', toast: 'Background Grey' },
        { button: 'background-mode-button', field: 'backgroundMode', value: 'black', toast: 'Background Black' },
        { button: 'background-mode-button', field: 'backgroundMode', value: 'standard', toast: 'Background Blue' },
    ];
    const pageCopy = { momentumEnabled: 'momentumEnabled', slowFaders: 'slowFaders', hapticFeedbackEnabled: 'hapticFeedbackEnabled',
                       visualFeedbackEnabled: 'visualFeedbackEnabled', editModeEnabled: 'editModeEnabled', layoutMode: 'layoutMode', backgroundMode: 'backgroundMode' };

    await withProgram({}, {}, async ({ page, program, browser }) => {
        await withOpenPage(browser, { port: programPort }, {}, async (second) => {
            for (const { button, field, toast: text, flips } of cases) {
                const before = (await program.getJson('/api/feedback-state'))[field];
                const expected = flips ? !before : cases.find((entry) => entry.button === button && entry.toast === text).value;
                const expectedToast = flips ? text + (expected ? 'On' : 'Off') : text;

                await page.click('#settings-button');
                await page.click('#' + button);
                await waitUntil(async () => (await shownToast(page)) === expectedToast, expectedToast);
                assert.equal((await program.getJson('/api/feedback-state'))[field], expected, field);
                await waitUntil(() => second.page.evaluate((name) => window.corvantaPage.state.get(name), pageCopy[field]).then((value) => value === expected),
                                `the second page to follow ${field}`, 4000);
            }
        });
    });
});

test('a setting whose request never reaches the program shows its error text in the toast', async () => {
    // Not by stopping the program: a page whose socket closed is covered at once, its settings with it.
    await withProgram({}, { allowedErrors: connectionErrorPatterns.concat([/net::ERR_FAILED/]) }, async ({ page }) => {
        await page.route('**/api/interface-settings', (route) => route.abort('connectionrefused'));
        await page.click('#settings-button');
        await page.click('#slow-mode-button');
        await waitUntil(async () => (await shownToast(page)) === 'Could not change interface setting', 'the error toast');
        assert.equal(await page.evaluate(() => window.corvantaFaderSensitivity), 0.5);
    });
});

/** control-1 as a page has it: its note, channel and label. */
const firstButton = (page) => page.evaluate(() => {
    const control = document.querySelector('[data-control-id="control-1"]');
    const { messageNumber, midiChannel } = control.controlConfiguration;
    return { messageNumber, midiChannel, label: control.textContent };
});

/** Waits until the page has control-1 so (within a few seconds: the push, or at worst the poll), then plays it once. */
async function playsFirstButton(page, program, expected) {
    await waitUntil(async () => JSON.stringify(await firstButton(page)) === JSON.stringify(expected),
                    `the page to have control-1 as ${JSON.stringify(expected)}`, 5000);
    const logged = program.outputLog().length;
    const { x, y } = await centreOf(page, '[data-control-id="control-1"]');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();

    const { on, off } = noteLogLines(expected);
    await waitUntil(() => program.outputLog().slice(logged) === on + off, `note ${expected.messageNumber} on channel ${expected.midiChannel} at the output`);
}

/** Counts the mapping lists a page asks for. */
function countMappingLists(page) {
    const counted = { lists: 0 };
    page.on('request', (request) => {
        if (request.url().endsWith('/api/control-configuration') && JSON.parse(request.postData() || '{}').operation === 'list')
            counted.lists += 1;
    });
    return counted;
}

test('a second page plays a mapping saved in an editor, and again after Restore Defaults and Load Settings in the window', async () => {
    // A settings file in which control-1 is note 77 on channel 3.
    const stage = fs.mkdtempSync(path.join(os.tmpdir(), 'corvanta-stage-'));
    fs.writeFileSync(path.join(stage, 'Stage.corvanta'), `<?xml version="1.0" encoding="UTF-8"?>
<CORVANTA_SETTINGS version="1">
  <APPEARANCE/>
  <WEB_CONTROLS>
    <CONTROL identifier="control-1" name="Stage" type="note" number="77" channel="3"/>
  </WEB_CONTROLS>
</CORVANTA_SETTINGS>
`);

    try {
        await withProgram(Object.assign({ presetLoadDirectory: stage }, withArrangerPorts), {}, async ({ page, program, browser }) => {
            const window = await new ProgramWindow(program).waitUntilShown();

            await withOpenPage(browser, { port: programPort }, {}, async (second) => {
                await waitForPageSocket(second.page);
                await playsFirstButton(second.page, program, { messageNumber: 40, midiChannel: 1, label: 'User 1' });
                const editingPage = countMappingLists(page);

                await openEditorOn(page, program, 'control-1');
                await page.fill('#control-name', 'Lead');
                await page.fill('#control-note', '54');
                await page.fill('#control-channel', '2');
                await saveEditor(page);
                await playsFirstButton(second.page, program, { messageNumber: 54, midiChannel: 2, label: 'Lead' });
                assert.equal(editingPage.lists, 0, 'the page that saved reads the mappings no more');

                await window.restoreDefaults();
                await playsFirstButton(second.page, program, { messageNumber: 40, midiChannel: 1, label: 'User 1' });

                // The editing page follows too, and stays on the mixer page it shows.
                await waitUntil(async () => (await firstButton(page)).messageNumber === 40, 'the editing page to follow', 5000);
                assert.equal(await page.evaluate(() => window.corvantaPage.state.get('upperWorkspacePage')), 'mixer');
                await page.evaluate(() => window.corvantaPage.setUpperWorkspacePage('main'));
                await waitForTransitions(page);

                await window.loadSettingsFile(path.join(stage, 'Stage.corvanta'));
                await playsFirstButton(second.page, program, { messageNumber: 77, midiChannel: 3, label: 'Stage' });
                await playsFirstButton(page, program, { messageNumber: 77, midiChannel: 3, label: 'Stage' });
            });
        });
    } finally {
        fs.rmSync(stage, { recursive: true, force: true });
    }
});

test('a pad held while its mapping changes ends with the note-off of its old note; its next press plays the new one', async () => {
    await withProgram(withArrangerPorts, {}, async ({ page, program }) => {
        const factory = await storedControl(program, 'control-1');
        const { x, y } = await centreOf(page, '[data-control-id="control-1"]');
        await page.mouse.move(x, y);
        await page.mouse.down();
        await waitUntil(() => program.outputLog() === noteLogLines(factory).on, 'the held note at the output');

        const saved = await program.postJson('/api/control-configuration', Object.assign({}, factory, { operation: 'set', messageNumber: 77, midiChannel: 3 }));
        assert.equal(saved.status, 200);
        await waitUntil(async () => (await firstButton(page)).messageNumber === 77, 'the page to take the new mapping', 5000);

        await page.mouse.up();
        await waitUntil(() => program.outputLog() === noteLogLines(factory).on + noteLogLines(factory).off, 'the old note\'s note-off');
        await playsFirstButton(page, program, { messageNumber: 77, midiChannel: 3, label: 'User 1' });
    });
});

test('an editor left open while another device saves its control shows the change, Save keeps it, and what the user changed is saved as set', async () => {
    await withProgram({}, {}, async ({ page, program }) => {
        const factory = await storedControl(program, 'control-1');
        /** Another device saves control-1 with these changes over what the program holds. */
        const savedElsewhere = async (changes) => {
            const current = await storedControl(program, 'control-1');
            assert.equal((await program.postJson('/api/control-configuration', Object.assign({ operation: 'set' }, current, changes))).status, 200);
        };
        const shows = (id, value) => waitUntil(() => page.inputValue(id).then((shown) => shown === value), `the editor to show ${value} in ${id}`, 5000);

        await openEditorOn(page, program, 'control-1');
        assert.equal(await page.inputValue('#control-channel'), String(factory.midiChannel));
        await savedElsewhere({ midiChannel: 9 });
        await shows('#control-channel', '9');
        await saveEditor(page);
        assert.equal((await storedControl(program, 'control-1')).midiChannel, 9);

        await openEditorOn(page, program, 'control-1');
        await page.fill('#control-channel', '3');
        await page.fill('#control-note', '70');
        await savedElsewhere({ midiChannel: 11, name: 'Set elsewhere', primaryColourVelocity: 45 });
        await shows('#control-name', 'Set elsewhere');
        assert.equal(await page.inputValue('#control-channel'), '3');
        await saveEditor(page);

        assert.deepEqual(await storedControl(program, 'control-1'),
                         Object.assign({}, factory, { name: 'Set elsewhere', midiChannel: 3, messageNumber: 70, primaryColourVelocity: 45 }));
    });
});

test('a refused save shows the program\'s reason and leaves the editor open', async () => {
    await withProgram({}, { allowedErrors: [/status of 400/] }, async ({ page, program }) => {
        await openEditorOn(page, program, 'control-1');
        // The field takes at most 96 units; the program counts characters, and refuses more than 96.
        await page.evaluate(() => {
            const field = document.getElementById('control-name');
            field.maxLength = 200;
            field.value = 'y'.repeat(97);
        });
        await page.click('#control-save');
        await waitUntil(async () => (await shownToast(page)) === 'A control name can have at most 96 characters.', 'the program\'s reason in the toast');
        assert.equal(await page.evaluate(() => document.getElementById('control-editor').open), true);
    });
});

test('names sent plain or with every character outside ASCII escaped come back the same after a restart', async () => {
    const names = ['\u{1F941} Fill', '\u{1D11E} Intro', 'Caf\u00e9 \u2193 Ending', 'Ove\u0301r', '\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627',
                   '\u524d\u594f \u30d5\u30a3\u30eb', '& < > " \' \\', '\u{1F469}\u200d\u{1F467} \uff21'];
    // As Python's json module writes JSON by default: each UTF-16 unit outside ASCII as an escape.
    const escaped = (text) => text.replace(/[\u0080-\uffff]/g, (unit) => '\\u' + unit.charCodeAt(0).toString(16).padStart(4, '0'));
    const set = async (id, name, escape) => {
        const body = JSON.stringify({ operation: 'set', id, name, messageNumber: 60, midiChannel: 1 });
        const response = await fetch(`http://127.0.0.1:${programPort}/api/control-configuration`,
                                     { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: escape ? escaped(body) : body });
        assert.equal(response.status, 200, name);
    };

    await withProgram({}, { allowedErrors: connectionErrorPatterns }, async ({ program }) => {
        for (const [index, name] of names.entries()) {
            await set(`control-${2 * index + 1}`, name, false);
            await set(`control-${2 * index + 2}`, name, true);
        }

        await program.stop();
        await program.start();

        for (const [index, name] of names.entries()) {
            assert.equal((await storedControl(program, `control-${2 * index + 1}`)).name, name, `${name} sent plain`);
            assert.equal((await storedControl(program, `control-${2 * index + 2}`)).name, name, `${name} sent escaped`);
        }
    });
});
