import test from 'node:test';
import assert from 'node:assert/strict';

import { ProgramMessages } from '../../../src/web/client/connection/program-messages.js';
import { ControlButtonEditor } from '../../../src/web/client/controls/control-button-editor.js';
import { ControlMappings } from '../../../src/web/client/controls/control-mappings.js';

const settled = () => new Promise((resolve) => setImmediate(resolve));

/** A program that holds the mappings at a revision; the page's own writes wait for answer(). */
function fakeProgram() {
    const program = {
        revision: 10,
        controls: [{ id: 'control-1', name: 'User 1', messageNumber: 40 }],
        lists: 0,
        unanswered: [],
        client: {
            listWithRevision: async () => {
                program.lists += 1;
                return { controls: program.controls.map((control) => Object.assign({}, control)), revision: program.revision };
            },
            saveWithRevision: (configuration) => new Promise((resolve, reject) => {
                program.unanswered.push({ answer: () => resolve({ control: configuration, revision: program.revision }), fail: () => reject(new Error('Request failed')) });
            }),
        },
        /** A write of the mappings, by whoever: the revision moves on. */
        write(number) {
            program.revision += 1;
            program.controls = [{ id: 'control-1', name: 'User 1', messageNumber: number }];
        },
    };
    return program;
}

function buttonControl() {
    const defaultConfiguration = ControlButtonEditor.defaultConfiguration('control-1', 'User 1', 'user-button', 115);
    return { controlKind: 'user-button', defaultConfiguration, controlConfiguration: Object.assign({}, defaultConfiguration) };
}

async function loadedMappings(program, controls = [buttonControl()]) {
    const applied = [];
    const mappings = new ControlMappings({
        client: program.client,
        controls: () => controls,
        apply: (control, configuration) => {
            control.controlConfiguration = configuration;
            applied.push(configuration.messageNumber);
        },
    });
    await mappings.list();
    return { mappings, applied };
}

test('the page reads the mappings again exactly when the program holds a revision it has not loaded', async () => {
    const cases = [
        { name: 'its own save, the push of it before the reply', steps: ['save', 'write 54', 'hear 11', 'answer', 'hear 11'], reloads: 0 },
        { name: 'its own save after another page wrote', steps: ['write 60', 'save', 'write 54', 'answer'], reloads: 1 },
        { name: 'another page\'s save, pushed and then polled', steps: ['write 54', 'hear 11', 'hear 11'], reloads: 1 },
        { name: 'a poll of before the load', steps: ['hear 9'], reloads: 0 },
        { name: 'a restarted program\'s lower revision, polled', steps: ['restart 5', 'hear 5'], reloads: 0 },
        { name: 'a restarted program\'s lower revision, after the socket opened again', steps: ['restart 5', 'open', 'hear 5', 'hear 5'], reloads: 1 },
        { name: 'the same revision after the socket opened again', steps: ['open', 'hear 10'], reloads: 0 },
        { name: 'its own failed save, with a push of another page meanwhile', steps: ['save', 'write 54', 'hear 11', 'fail'], reloads: 1 },
    ];

    for (const { name, steps, reloads } of cases) {
        const program = fakeProgram();
        const { mappings } = await loadedMappings(program);
        const listsAfterLoad = program.lists;

        for (const step of steps) {
            const [action, value] = step.split(' ');

            if (action === 'save')
                mappings.saveWithRevision({ id: 'control-1', messageNumber: 54 }).catch(() => {});
            else if (action === 'write')
                program.write(Number(value));
            else if (action === 'restart')
                program.revision = Number(value);
            else if (action === 'open')
                mappings.connectionOpened();
            else if (action === 'hear')
                mappings.followRevision(Number(value));
            else if (action === 'answer' || action === 'fail')
                program.unanswered.shift()[action]();

            await settled();
        }

        assert.equal(program.lists - listsAfterLoad, reloads, name);
    }
});

test('a reload redraws only the controls whose mapping changed; one the program no longer lists takes its default', async () => {
    const program = fakeProgram();
    const lead = buttonControl();
    const other = buttonControl();
    other.defaultConfiguration = Object.assign({}, other.defaultConfiguration, { id: 'control-2', name: 'User 2' });
    other.controlConfiguration = Object.assign({}, other.defaultConfiguration);
    program.controls.push({ id: 'control-2', name: 'User 2', messageNumber: 41 });

    const { mappings, applied } = await loadedMappings(program, [lead, other]);
    applied.length = 0;
    mappings.applyListed(program.controls);
    assert.deepEqual(applied, [40, 41]);

    // A write that changes control-1 alone; control-2 is reset and no longer listed.
    program.write(54);
    mappings.followRevision(11);
    await settled();
    assert.deepEqual(applied, [40, 41, 54, 60]);
    assert.equal(lead.controlConfiguration.messageNumber, 54);
    assert.deepEqual(other.controlConfiguration, other.defaultConfiguration);
});

test('a failed reload is tried again at the next revision heard', async () => {
    const program = fakeProgram();
    const { mappings } = await loadedMappings(program);
    const listWithRevision = program.client.listWithRevision;
    program.client.listWithRevision = async () => {
        program.lists += 1;
        throw new Error('Request failed');
    };

    program.write(54);
    mappings.followRevision(11);
    await settled();
    program.client.listWithRevision = listWithRevision;
    mappings.followRevision(11);
    await settled();
    assert.equal(program.lists, 3);
    assert.equal(mappings.loadedRevision, 11);
});

test('a push or a revision the page does not know is ignored without an error', async () => {
    const program = fakeProgram();
    const { mappings } = await loadedMappings(program);
    const reported = [];
    const messages = new ProgramMessages({
        controlFeedback: { applyById: () => reported.push('feedback') },
        tomberBrowsers: { handleStateChanged: () => reported.push('arranger') },
        status: { reportUserError: (text) => reported.push(text) },
        connectionMode: { refreshAfterRefusal: () => reported.push('mode') },
        controlMappings: mappings,
        onNativeSession: () => reported.push('native'),
    });

    for (const revision of ['12', -1, 11.5, null, undefined, {}, [12], Number.MAX_VALUE, true])
        mappings.followRevision(revision);

    const pushes = [
        { type: 'control-mappings-changed' },
        { type: 'control-mappings-changed', revision: '12' },
        { type: 'control-mappings-changed', revision: -3 },
        { type: 'controls-renamed', revision: 12 },
        { type: 'control-mappings-changed-again', revision: 12, controls: [] },
    ];

    for (const push of pushes)
        messages.handleSocketMessage(JSON.stringify(push));

    await settled();
    assert.deepEqual(reported, []);
    assert.equal(program.lists, 1);

    // The one it knows reads the mappings again.
    program.write(54);
    messages.handleSocketMessage(JSON.stringify({ type: 'control-mappings-changed', revision: 11 }));
    await settled();
    assert.equal(program.lists, 2);
});

test('the editor\'s get: a reply older than the mappings loaded since gives the page\'s copy and reads them again; a current or newer one is taken', async () => {
    const cases = [
        { name: 'a slow reply from before another device\'s write', replyRevision: 10, expected: 77, reloads: 1 },
        { name: 'a reply at the loaded revision', replyRevision: 11, expected: 60, reloads: 0 },
        { name: 'a reply from a write not loaded yet', replyRevision: 12, expected: 60, reloads: 0 },
        { name: 'a reply from a program that sends no revision', replyRevision: undefined, expected: 60, reloads: 0 },
    ];

    for (const { name, replyRevision, expected, reloads } of cases) {
        const program = fakeProgram();
        let answerGet = null;
        program.client.getWithRevision = () => new Promise((resolve) => {
            answerGet = resolve;
        });
        const control = buttonControl();
        const { mappings } = await loadedMappings(program, [control]);

        // The get leaves; another device writes 77; its push is heard and the page loads it.
        const got = mappings.get('control-1', 'User 1');
        program.write(77);
        mappings.followRevision(11);
        await settled();
        assert.equal(control.controlConfiguration.messageNumber, 77, name);

        const listsBefore = program.lists;
        answerGet({ control: { id: 'control-1', name: 'User 1', messageNumber: 60 }, revision: replyRevision ?? null });
        assert.equal((await got).messageNumber, expected, name);
        await settled();
        assert.equal(program.lists - listsBefore, reloads, name);
        assert.equal(control.controlConfiguration.messageNumber, 77, name);
    }
});
