import test from 'node:test';
import assert from 'node:assert/strict';

import { ControlConfigurationClient } from '../../../src/web/client/controls/control-configuration-client.js';
import { installFakeClock } from './fake-clock.js';

function reply(status, body) {
    return {
        ok: status >= 200 && status < 300,
        json: async () => (typeof body === 'string' ? JSON.parse(body) : body),
    };
}

test('each operation is one JSON POST that names the operation', async () => {
    const sent = [];
    const client = new ControlConfigurationClient({
        fetch: async (url, options) => {
            sent.push({ url, method: options.method, type: options.headers['Content-Type'], body: options.body });
            return reply(200, { ok: true, controls: [{ id: 'control-1' }], control: { id: 'control-1' } });
        },
    });

    assert.deepEqual(await client.list(), [{ id: 'control-1' }]);
    assert.deepEqual(await client.get('control-1', 'User 1'), { id: 'control-1' });
    await client.save({ id: 'control-1', name: 'Lead', messageNumber: 40 });
    await client.reset('control-1', 'User 1');

    assert.ok(sent.every((request) => request.url === '/api/control-configuration' && request.method === 'POST' && request.type === 'application/json'));
    assert.deepEqual(sent.map((request) => JSON.parse(request.body)), [
        { operation: 'list' },
        { operation: 'get', id: 'control-1', name: 'User 1' },
        { operation: 'set', id: 'control-1', name: 'Lead', messageNumber: 40 },
        { operation: 'reset', id: 'control-1', name: 'User 1' },
    ]);
});

test('a failed reply carries the program text, or "Request failed" when it has none', async () => {
    const cases = [
        { response: reply(400, { ok: false, error: 'Control identifier is required.' }), expected: 'Control identifier is required.' },
        { response: reply(200, { ok: false }), expected: 'Request failed' },
        { response: reply(500, 'not json'), expected: 'Request failed' },
        { response: reply(200, '[1]'), expected: 'Request failed' },
    ];

    for (const { response, expected } of cases) {
        const client = new ControlConfigurationClient({ fetch: async () => response });
        await assert.rejects(client.list(), { message: expected, programReason: expected === 'Request failed' ? null : expected });
    }
});

test('the revision of the mappings comes with the list and each write; a reply without one, or with another value, gives null', async () => {
    const cases = [
        { revision: 1765590622000, expected: 1765590622000 },
        { revision: 0, expected: 0 },
        { revision: undefined, expected: null },
        { revision: '12', expected: null },
        { revision: -1, expected: null },
        { revision: 2.5, expected: null },
    ];

    for (const { revision, expected } of cases) {
        const client = new ControlConfigurationClient({
            fetch: async () => reply(200, { ok: true, controls: [{ id: 'control-1' }], control: { id: 'control-1' }, controlMappingsRevision: revision }),
        });
        const results = [await client.listWithRevision(), await client.saveWithRevision({ id: 'control-1' }), await client.resetWithRevision('control-1', 'User 1')];
        assert.deepEqual(results.map((result) => result.revision), [expected, expected, expected], String(revision));
        assert.deepEqual(results.map((result) => result.controls || result.control), [[{ id: 'control-1' }], { id: 'control-1' }, { id: 'control-1' }]);
    }
});

test('a write the program holds but could not save carries the program\'s sentence; a saved one, or one from an older program, none', async () => {
    const sentence = 'Corvanta could not save this change: the disk is full. It holds until Corvanta quits; Corvanta keeps trying to save it.';
    const cases = [
        { what: 'not saved', status: 202, members: { saved: false, saveError: sentence }, expected: sentence },
        { what: 'not saved, without a sentence', status: 202, members: { saved: false }, expected: 'Corvanta could not save this change.' },
        { what: 'saved', status: 200, members: {}, expected: null },
    ];

    for (const { what, status, members, expected } of cases) {
        const client = new ControlConfigurationClient({
            fetch: async () => reply(status, Object.assign({ ok: true, control: { id: 'control-1', name: 'Chorus' }, controlMappingsRevision: 8 }, members)),
        });

        for (const result of [await client.saveWithRevision({ id: 'control-1', name: 'Chorus' }), await client.resetWithRevision('control-1', 'User 1')])
            assert.deepEqual(result, { control: { id: 'control-1', name: 'Chorus' }, revision: 8, notSaved: expected }, what);
    }
});

function hangingFetch(url, options) {
    return new Promise((resolve, reject) => {
        options.signal.addEventListener('abort', () => reject(new Error('aborted')));
    });
}

/** Lets the client's promise chain run, so a settled request is seen as settled. */
const flush = () => new Promise((resolve) => setImmediate(resolve));

test('a request that gets no answer is aborted five seconds after it was sent, not before', async () => {
    const clock = installFakeClock();

    try {
        const client = new ControlConfigurationClient({ fetch: hangingFetch });
        let outcome = 'pending';
        client.list().then(() => { outcome = 'answered'; }, (error) => { outcome = error.message; });

        clock.advance(4999);
        await flush();
        assert.equal(outcome, 'pending');
        assert.equal(client.pendingRequests.size, 1);

        clock.advance(1);
        await flush();
        assert.equal(outcome, 'aborted');
        assert.equal(client.pendingRequests.size, 0);
    } finally {
        clock.uninstall();
    }
});

test('abortAll ends every request in flight', async () => {
    const client = new ControlConfigurationClient({ fetch: hangingFetch, timeoutMs: 60000 });
    const requests = [client.list(), client.get('control-1', 'User 1')];
    client.abortAll();

    for (const request of requests)
        await assert.rejects(request);
});
