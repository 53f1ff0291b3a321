'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');

const { usePageFixture, waitUntil, centreOf } = require('../support/browser-harness');
const { sentNotes } = require('../support/touch-input');

const withPage = usePageFixture(test);

const readDialogs = (page) => page.evaluate(() => ({
    message: [document.getElementById('message-dialog').open, document.getElementById('message-dialog-text').textContent],
    question: [document.getElementById('confirmation-dialog').open, document.getElementById('confirmation-dialog-text').textContent],
}));

test('a question is answered by Continue, Cancel or Escape, and a newer question cancels an open one', async () => {
    await withPage({}, async ({ page }) => {
        const ask = (text) => page.evaluate((question) => {
            window.__answers = window.__answers || [];
            window.corvantaPage.dialogs.confirm(question).then((answer) => window.__answers.push([question, answer]));
        }, text);
        const answers = () => page.evaluate(() => window.__answers.slice());

        const cases = [
            { question: 'Reset <b>Pad 1</b> to factory settings?', answerBy: () => page.click('#confirmation-dialog-continue'), accepted: true },
            { question: 'Switch Corvanta to USB MIDI?', answerBy: () => page.click('#confirmation-dialog-cancel'), accepted: false },
            { question: 'Switch Corvanta to Wi-Fi MIDI?', answerBy: () => page.keyboard.press('Escape'), accepted: false },
        ];

        for (const [index, { question, answerBy, accepted }] of cases.entries()) {
            await ask(question);
            assert.deepEqual((await readDialogs(page)).question, [true, question], question);
            await answerBy();
            await waitUntil(async () => (await answers()).length === index + 1, 'the answer to ' + question);
            assert.deepEqual((await answers())[index], [question, accepted]);
            assert.equal((await readDialogs(page)).question[0], false, question);
        }

        await ask('First?');
        await ask('Second?');
        await page.click('#confirmation-dialog-continue');
        await waitUntil(async () => (await answers()).length === 5, 'both answers');
        assert.deepEqual((await answers()).slice(3), [['First?', false], ['Second?', true]]);
    });
});

test('a message shows its text literally until OK or Escape closes it', async () => {
    await withPage({}, async ({ page }) => {
        const show = (text) => page.evaluate((message) => {
            window.__closed = false;
            window.corvantaPage.dialogs.showMessage(message).then(() => {
                window.__closed = true;
            });
        }, text);

        for (const closeBy of [() => page.click('#message-dialog-ok'), () => page.keyboard.press('Escape')]) {
            await show('Connect USB MIDI first. <img src=x onerror="window.__ran = true">');
            assert.deepEqual((await readDialogs(page)).message, [true, 'Connect USB MIDI first. <img src=x onerror="window.__ran = true">']);
            await closeBy();
            await waitUntil(() => page.evaluate(() => window.__closed), 'the message to close');
            assert.equal((await readDialogs(page)).message[0], false);
        }

        assert.equal(await page.evaluate(() => window.__ran), undefined);
    });
});

test('whatever opens over the surface lets go of a held pad: a question, a message, the settings, the USB and the unavailable covers', async () => {
    const cases = [
        { what: 'a question', open: () => { window.corvantaPage.dialogs.confirm('Switch Corvanta to USB MIDI?'); } },
        { what: 'a message', open: () => { window.corvantaPage.dialogs.showMessage('Connect USB MIDI first.'); } },
        { what: 'the settings', open: () => document.getElementById('settings-button').click() },
        { what: 'the USB cover', open: () => window.corvantaPage.state.set('activeMidiTransport', 'usb') },
        { what: 'the unavailable cover', open: () => window.corvantaPage.state.set('bridgeUnavailable', true) },
    ];

    for (const { what, open } of cases) {
        await withPage({}, async ({ page, server }) => {
            await waitUntil(() => server.sessions.size === 1, 'the page to connect');
            const { x, y } = await centreOf(page, '[data-control-id="control-43"]');
            await page.mouse.move(x, y);
            await page.mouse.down();
            await waitUntil(async () => (await sentNotes(page)).length === 1, 'the note-on');

            await page.evaluate(open);
            await waitUntil(async () => (await sentNotes(page)).length === 2, 'the note-off: ' + what);
            await page.mouse.up();
            assert.deepEqual(await sentNotes(page), [['control-43', 10, true], ['control-43', 10, false]], what);
        });
    }
});
