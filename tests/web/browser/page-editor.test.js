'use strict';

// The control editor against the program stand-in: its fields by the kind of control, the name
// field's line-break marker, Save, Reset with its question, Cancel, the error texts, a refusal's
// reason inside the editor, a change held but not saved, numbers left empty, a slow reply to its
// opening, a name being typed while the mappings reload, and its fit on a touch screen.

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, shownToast } = require('../support/browser-harness');
const { hostingAppScript } = require('../support/hosting-app');

const withPage = usePageFixture(test);

function editModeOn(server) {
    server.feedbackState.editModeEnabled = true;
}

/** Asks for the editor as a right click would, and waits for it to open. */
async function openEditor(page, id) {
    await waitUntil(() => page.evaluate(() => window.corvantaPage.state.get('editModeEnabled')), 'edit mode');
    await page.evaluate((controlId) => document.querySelector(`[data-control-id="${controlId}"]`).dispatchEvent(
        new MouseEvent('contextmenu', { bubbles: true, cancelable: true })), id);
    await waitUntil(() => page.evaluate(() => document.getElementById('control-editor').open), 'the editor to open');
}

const editorOpen = (page) => page.evaluate(() => document.getElementById('control-editor').open);
function requestsOf(server, operation) {
    return server.requestsTo('POST', '/api/control-configuration').map((request) => JSON.parse(request.body)).filter((body) => body.operation === operation);
}

/** Another device saves changes over a control's stored mapping: the stand-in stores it and pushes the new revision. */
function savedElsewhere(server, id, changes) {
    const stored = server.controls.find((control) => control.id === id);
    server.handleControlConfiguration({ body: JSON.stringify(Object.assign({}, stored, changes, { operation: 'set' })) });
}

const controlConfigurationOf = (page, id) => page.evaluate((controlId) => document.querySelector(`[data-control-id="${controlId}"]`).controlConfiguration, id);

test('the editor shows the fields of the control\'s kind, filled from its configuration', async () => {
    const cases = [
        { id: 'control-33', caption: 'MIDI note', fields: ['control-name', 'control-note', 'control-channel', 'feedback-intensity'], number: '30' },
        { id: 'cc-control-1', caption: 'CC number', fields: ['control-name', 'control-note', 'control-channel', 'primary-colour', 'feedback-intensity'], number: '65' },
        { id: 'cc-control-2', caption: 'CC number',
          fields: ['control-name', 'control-note', 'control-channel', 'press-note', 'knob-speed', 'primary-colour', 'feedback-intensity'], number: '60' },
        { id: 'cc-control-7', caption: 'CC number',
          fields: ['control-name', 'control-note', 'control-channel', 'press-note', 'knob-speed', 'decrease-colour', 'increase-colour', 'feedback-intensity', 'reverse-direction'],
          number: '50' },
    ];

    await withPage({ prepare: editModeOn }, async ({ page }) => {
        for (const { id, caption, fields, number } of cases) {
            await openEditor(page, id);
            const shown = await page.evaluate(() => ({
                caption: document.getElementById('control-note-caption').textContent,
                fields: Array.from(document.querySelectorAll('#control-editor input')).filter((input) => input.getClientRects().length > 0).map((input) => input.id),
                number: document.getElementById('control-note').value,
                reverse: document.getElementById('reverse-direction').checked,
            }));
            assert.deepEqual(shown, { caption, fields, number, reverse: id === 'cc-control-7' }, id);
            await page.click('#control-cancel');
            assert.equal(await editorOpen(page), false, id);
        }
    });
});

test('Cancel and Escape close the editor and change nothing, Escape without leaving the mixer page', async () => {
    await withPage({ prepare: editModeOn }, async ({ page, server }) => {
        await page.evaluate(() => window.corvantaPage.setUpperWorkspacePage('mixer'));

        for (const close of [() => page.click('#control-cancel'), () => page.keyboard.press('Escape')]) {
            await openEditor(page, 'cc-control-3');
            await page.fill('#control-note', '12');
            await close();
            await waitUntil(async () => !(await editorOpen(page)), 'the editor to close');
        }

        assert.equal(await page.evaluate(() => window.corvantaPage.state.get('upperWorkspacePage')), 'mixer');
        assert.deepEqual(requestsOf(server, 'set'), []);
        assert.equal(await page.evaluate(() => document.querySelector('[data-control-id="cc-control-3"]').controlConfiguration.messageNumber), 84);
    });
});

test('Save sends the form over the control\'s own values: its hidden fields, an empty number and an empty name keep them', async () => {
    await withPage({ prepare: editModeOn }, async ({ page, server }) => {
        // A knob first, so that its speed and press note would show if the form kept them.
        await openEditor(page, 'cc-control-2');
        await page.click('#control-cancel');

        await openEditor(page, 'control-33');
        await page.fill('#control-note', '');
        await page.fill('#control-channel', '3');
        await page.fill('#control-name', '   ');
        await page.click('#control-save');
        await waitUntil(async () => !(await editorOpen(page)), 'the editor to close');

        const [saved] = requestsOf(server, 'set');
        assert.deepEqual(saved, {
            operation: 'set',
            id: 'control-33',
            name: 'Arranger',
            messageType: 'note',
            messageNumber: 30,
            midiChannel: 3,
            primaryColourVelocity: 0,
            decreaseColourVelocity: 127,
            increaseColourVelocity: 1,
            feedbackIntensity: 75,
            speed: 100,
            pressNoteNumber: 115,
        });
        assert.equal(await page.evaluate(() => document.querySelector('[data-control-id="control-33"]').controlConfiguration.midiChannel), 3);
    });
});

test('Enter never closes the editor; Shift + Enter puts the line-break marker at the cursor and the name shows two lines', async () => {
    await withPage({ prepare: editModeOn }, async ({ page, server }) => {
        await openEditor(page, 'control-1');
        await page.fill('#control-name', 'Big<b>Pad</b>');
        await page.focus('#control-name');
        await page.evaluate(() => document.getElementById('control-name').setSelectionRange(3, 3));
        await page.keyboard.press('Enter');
        assert.equal(await editorOpen(page), true);
        await page.keyboard.press('Shift+Enter');
        assert.equal(await page.inputValue('#control-name'), 'Big \u2193 <b>Pad</b>');

        // The marker is not put in where it would take the name past its 96 characters.
        const long = 'x'.repeat(94);
        await page.fill('#control-name', long);
        await page.keyboard.press('Shift+Enter');
        assert.equal(await page.inputValue('#control-name'), long);
        await page.fill('#control-name', 'Big \u2193 <b>Pad</b>');

        await page.click('#control-save');
        await waitUntil(async () => !(await editorOpen(page)), 'the editor to close');
        assert.equal(requestsOf(server, 'set')[0].name, 'Big \u2193 <b>Pad</b>');
        const label = await page.evaluate(() => Array.from(document.querySelector('[data-control-id="control-1"]').children).map((line) => [line.tagName, line.textContent]));
        assert.deepEqual(label, [['SPAN', 'Big'], ['SPAN', '<b>Pad</b>']]);
    });
});

test('Reset asks first, and Continue brings back the factory configuration under the default name', async () => {
    await withPage({ prepare: editModeOn }, async ({ page, server }) => {
        server.controls.find((control) => control.id === 'cc-control-1').name = 'Strings';
        await page.reload();
        await waitUntil(() => page.evaluate(() => document.body.classList.contains('corvanta-ready')), 'the page');
        await openEditor(page, 'cc-control-1');

        const question = () => page.evaluate(() => {
            const dialog = document.getElementById('confirmation-dialog');
            return dialog.open ? document.getElementById('confirmation-dialog-text').textContent : null;
        });

        await page.click('#control-reset');
        assert.equal(await question(), 'Reset Strings to factory settings?');
        await page.click('#confirmation-dialog-cancel');
        assert.equal(await editorOpen(page), true);
        assert.deepEqual(requestsOf(server, 'reset'), []);

        await page.click('#control-reset');
        await page.click('#confirmation-dialog-continue');
        await waitUntil(async () => !(await editorOpen(page)), 'the editor to close');
        assert.deepEqual(requestsOf(server, 'reset'), [{ operation: 'reset', id: 'cc-control-1', name: 'Fader 1' }]);
    });
});

test('a failed open says so in the toast, a refused save or reset shows the program\'s reason; a failed save keeps the editor open with the entries', async () => {
    const cases = [
        { operation: 'get', act: async (page) => openEditorFails(page), text: 'Could not load control mapping', editorOpen: false },
        { operation: 'set', act: async (page) => {
            await openEditor(page, 'control-2');
            await page.fill('#control-channel', '9');
            await page.click('#control-save');
        }, text: 'The settings cannot be written.', editorOpen: true },
        { operation: 'reset', act: async (page) => {
            await openEditor(page, 'control-2');
            await page.click('#control-reset');
            await page.click('#confirmation-dialog-continue');
        }, text: 'The settings cannot be written.', editorOpen: true },
    ];

    async function openEditorFails(page) {
        await waitUntil(() => page.evaluate(() => window.corvantaPage.state.get('editModeEnabled')), 'edit mode');
        await page.evaluate(() => document.querySelector('[data-control-id="control-2"]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
    }

    for (const { operation, act, text, editorOpen: staysOpen } of cases) {
        const prepare = (server) => {
            editModeOn(server);
            server.refuseConfiguration(operation, 'The settings cannot be written.', 500);
        };

        await withPage({ prepare, allowedErrors: [/status of 500/] }, async ({ page }) => {
            await act(page);
            await waitUntil(async () => (await shownToast(page)) === text, text);
            assert.equal(await editorOpen(page), staysOpen, operation);

            if (operation === 'set')
                assert.equal(await page.inputValue('#control-channel'), '9');
        });
    }
});

test('a refused save or reset shows the program\'s reason inside the open editor, on top, in a browser and in a hosted page', async () => {
    const reason = 'The settings store is full, so this change was not saved.';
    const cases = [
        { viewport: { width: 1280, height: 657 }, hasTouch: false, hosted: false, operation: 'set' },
        { viewport: { width: 844, height: 247 }, hasTouch: true, hosted: false, operation: 'set' },
        { viewport: { width: 844, height: 247 }, hasTouch: true, hosted: true, operation: 'set' },
        { viewport: { width: 1280, height: 657 }, hasTouch: false, hosted: true, operation: 'reset' },
    ];

    for (const { viewport, hasTouch, hosted, operation } of cases) {
        const name = `${operation} at ${viewport.width} x ${viewport.height}, touch ${hasTouch}, hosted ${hosted}`;
        const prepare = (server) => {
            editModeOn(server);
            server.refuseConfiguration(operation, reason);
        };

        await withPage({ viewport, hasTouch, prepare, initScript: hosted ? hostingAppScript() : undefined, allowedErrors: [/status of 400/] }, async ({ page }) => {
            await openEditor(page, 'cc-control-7');
            await page.fill('#control-channel', '9');

            if (operation === 'set') {
                await page.click('#control-save');
            } else {
                await page.click('#control-reset');
                await page.click('#confirmation-dialog-continue');
            }

            await waitUntil(() => page.evaluate(() => !document.getElementById('control-editor-failure').hidden), name);
            const shown = await page.evaluate(() => {
                const failure = document.getElementById('control-editor-failure');
                const box = failure.getBoundingClientRect();
                const dialogBox = document.getElementById('control-editor').getBoundingClientRect();
                const within = (inner, outer) => inner.left >= outer.left - 0.5 && inner.top >= outer.top - 0.5
                    && inner.right <= outer.right + 0.5 && inner.bottom <= outer.bottom + 0.5;
                const atCentre = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
                return {
                    text: failure.textContent,
                    onTop: failure.contains(atCentre),
                    inDialog: within(box, dialogBox),
                    inWindow: within(box, { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight }),
                };
            });
            assert.deepEqual(shown, { text: reason, onTop: true, inDialog: true, inWindow: true }, name);
            assert.equal(await editorOpen(page), true, name);
            assert.equal(await page.inputValue('#control-channel'), '9', name);

            // Opened again, the editor no longer shows the old refusal.
            await page.click('#control-cancel');
            await openEditor(page, 'cc-control-7');
            assert.equal(await page.evaluate(() => document.getElementById('control-editor-failure').hidden), true, name);
        });
    }
});

test('a change the program holds but could not save stays on the pad, and its sentence shows in the open editor, or in the toast for a setting', async () => {
    const sentence = 'Corvanta could not save this change: the disk is full. It holds until Corvanta quits; Corvanta keeps trying to save it.';
    const prepare = (server) => {
        editModeOn(server);
        server.holdChangesUnsaved(sentence);
    };

    await withPage({ prepare }, async ({ page }) => {
        await openEditor(page, 'control-2');
        await page.fill('#control-name', 'Chorus');
        await page.click('#control-save');

        await waitUntil(() => page.evaluate(() => !document.getElementById('control-editor-failure').hidden), 'the sentence in the editor');
        assert.equal(await page.textContent('#control-editor-failure'), sentence);
        assert.equal(await editorOpen(page), true);
        assert.equal((await controlConfigurationOf(page, 'control-2')).name, 'Chorus');

        await page.click('#control-cancel');
        await page.click('#settings-button');
        await page.click('#momentum-mode-button');
        await waitUntil(async () => (await shownToast(page)) === sentence, 'the sentence in the toast');
        assert.equal(await page.evaluate(() => window.corvantaPage.state.get('momentumEnabled')), false);
    });
});

test('a slow get answered before another device\'s save is not applied: the pad keeps the newer mapping, the editor shows it and Save writes it', async () => {
    const heldGets = [];
    const prepare = (server) => {
        editModeOn(server);
        const answer = server.routes.get('POST /api/control-configuration');
        // The reply is made when the request comes, and held back until the test lets it go.
        server.setRoute('POST /api/control-configuration', (request) => {
            const reply = answer(request);
            return JSON.parse(request.body).operation === 'get' ? new Promise((resolve) => heldGets.push(() => resolve(reply))) : reply;
        });
    };

    await withPage({ prepare }, async ({ page, server }) => {
        await waitUntil(() => page.evaluate(() => window.corvantaPage.state.get('editModeEnabled')), 'edit mode');
        await page.evaluate(() => document.querySelector('[data-control-id="control-2"]').dispatchEvent(
            new MouseEvent('contextmenu', { bubbles: true, cancelable: true })));
        await waitUntil(() => heldGets.length === 1, 'the get to arrive');

        savedElsewhere(server, 'control-2', { messageNumber: 77 });
        await waitUntil(async () => (await controlConfigurationOf(page, 'control-2')).messageNumber === 77, 'the page to load the other device\'s save');
        heldGets.shift()();
        await waitUntil(() => editorOpen(page), 'the editor to open');

        assert.equal((await controlConfigurationOf(page, 'control-2')).messageNumber, 77);
        assert.equal(await page.inputValue('#control-note'), '77');
        await page.click('#control-save');
        await waitUntil(async () => !(await editorOpen(page)), 'the editor to close');
        assert.deepEqual(requestsOf(server, 'set').map((saved) => saved.messageNumber), [77]);
    });
});

test('a name being typed keeps its caret and its composition while the mappings reload under the open editor', async () => {
    const cases = [
        {
            what: 'a selection in typed text',
            type: async (page) => {
                await page.fill('#control-name', 'Lead Synth');
                await page.evaluate(() => document.getElementById('control-name').setSelectionRange(2, 6));
            },
            finish: async () => {},
            name: 'Lead Synth',
        },
        {
            what: 'a composition',
            type: async (page, input) => {
                await page.evaluate(() => document.getElementById('control-name').setSelectionRange(4, 4));
                await input.send('Input.imeSetComposition', { text: 'ka', selectionStart: 2, selectionEnd: 2 });
            },
            finish: (page, input) => input.send('Input.insertText', { text: '\u304b' }),
            name: 'User\u304b 3',
        },
    ];

    for (const { what, type, finish, name } of cases) {
        await withPage({ prepare: editModeOn }, async ({ page, server }) => {
            await openEditor(page, 'control-3');
            await page.focus('#control-name');
            const input = await page.context().newCDPSession(page);
            await type(page, input);

            // Every write of the field's value from now on is counted.
            const before = await page.evaluate(() => {
                const field = document.getElementById('control-name');
                const value = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
                window.__nameWrites = 0;
                Object.defineProperty(field, 'value', {
                    configurable: true,
                    get() { return value.get.call(this); },
                    set(text) { window.__nameWrites += 1; value.set.call(this, text); },
                });
                return { start: field.selectionStart, end: field.selectionEnd };
            });

            savedElsewhere(server, 'control-3', { name: 'Elsewhere', midiChannel: 5 });
            await waitUntil(async () => (await page.inputValue('#control-channel')) === '5', `${what}: the editor to follow the reload`);
            const after = await page.evaluate(() => {
                const field = document.getElementById('control-name');
                return { start: field.selectionStart, end: field.selectionEnd, writes: window.__nameWrites, focused: document.activeElement === field };
            });
            assert.deepEqual(after, Object.assign({ writes: 0, focused: true }, before), what);

            await finish(page, input);
            assert.equal(await page.inputValue('#control-name'), name, what);
        });
    }
});

test('on a touch screen the editor is zoomed to two thirds of the window\'s height at most; with a mouse it is not zoomed', async () => {
    const views = [
        { viewport: { width: 844, height: 390 }, hasTouch: true, zoomed: true },
        { viewport: { width: 1600, height: 1000 }, hasTouch: true, zoomed: false },
        { viewport: { width: 844, height: 390 }, hasTouch: false, zoomed: false },
    ];

    for (const { viewport, hasTouch, zoomed } of views) {
        await withPage({ viewport, hasTouch, prepare: editModeOn }, async ({ page }) => {
            await openEditor(page, 'cc-control-7');
            const fit = await page.evaluate(() => {
                const dialog = document.getElementById('control-editor');
                const zoom = dialog.style.zoom;
                const height = dialog.getBoundingClientRect().height;
                dialog.style.zoom = '1';
                const natural = dialog.scrollHeight + dialog.offsetHeight - dialog.clientHeight;
                return { zoom: Number(zoom || 1), height, natural, limit: window.innerHeight * 2 / 3 };
            });
            const name = `${viewport.width} x ${viewport.height}, touch ${hasTouch}`;

            if (zoomed) {
                assert.ok(fit.natural > fit.limit, name);
                assert.ok(Math.abs(fit.zoom - fit.limit / fit.natural) < 1e-6, name);
                assert.ok(Math.abs(fit.height - fit.limit) < 2, `${name}: ${fit.height} of ${fit.limit}`);
            } else {
                assert.equal(fit.zoom, 1, name);
            }
        });
    }
});
