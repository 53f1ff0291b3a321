// The page tests' stand-in for the program (support/page-test-server.js, with its factory
// control list from support/factory-controls.js) is written by hand: here the same requests go
// to it and to the real program, and the answers must be the same (status, type, and every
// field in its order and with its value), so that a field the program renames or a factory
// control it changes fails a test instead of leaving the page tests to check the page against
// answers the program never gives. How the program escapes a character in its JSON text is no
// concern of the page's, and neither is the number its revision of the controls starts at (the
// time it started): only that there is one. No browser: the file sits with the browser tests to run, like them,
// inside an isolated network namespace.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');

const { PageTestServer } = require('../support/page-test-server');
const { Program, programPort, withArrangerPorts } = require('../support/program-under-test');
const { waitUntil } = require('../support/browser-harness');

let program;
let standIn;

before(async () => {
    program = new Program(withArrangerPorts);
    await program.start();
    standIn = await new PageTestServer().start();
});

after(async () => {
    if (standIn)
        await standIn.stop();

    if (program) {
        await program.stop();
        program.remove();
    }
});

async function ask(port, [method, route, body]) {
    const options = { method };

    if (body !== undefined)
        Object.assign(options, { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

    const response = await fetch(`http://127.0.0.1:${port}${route}`, options);
    const contentType = response.headers.get('content-type');
    const text = await response.text();
    const revisionShown = (key, value) => (key === 'controlMappingsRevision' && Number.isSafeInteger(value) && value > 0 ? 'a revision' : value);
    return { status: response.status, contentType, body: contentType === 'application/json' ? JSON.stringify(JSON.parse(text, revisionShown), null, 1) : text };
}

async function assertSameAnswers(requests) {
    for (const request of requests) {
        const expected = await ask(programPort, request);
        const actual = await ask(standIn.port, request);
        assert.deepEqual(actual, expected, `${request[0]} ${request[1]} ${JSON.stringify(request[2] ?? '')}`);
    }
}

test('the stand-in answers the page\'s reads and its refusals as the program does', async () => {
    await assertSameAnswers([
        ['GET', '/api/feedback-state'],
        ['GET', '/api/connection-state'],
        ['POST', '/api/control-configuration', { operation: 'list' }],
        ['POST', '/api/control-configuration', { operation: 'get', id: 'cc-control-7' }],
        ['POST', '/api/control-configuration', { operation: 'get', id: 'control-44' }],
        ['POST', '/api/control-configuration', { operation: 'get', id: ' ' }],
        ['POST', '/api/control-configuration', { operation: 'rename', id: 'control-1' }],
        ['POST', '/api/interface-settings', { setting: 'momentum', enabled: 'no' }],
        ['POST', '/api/interface-settings', { setting: 'layout', mode: 'stretch' }],
        ['POST', '/api/interface-settings', { setting: 'theme' }],
        ['POST', '/api/background', { mode: 'grey' }],
    ]);
});

test('settings a page changes come back in the feedback state as the program gives them', async () => {
    await assertSameAnswers([
        ['POST', '/api/interface-settings', { setting: 'hapticFeedback', enabled: false }],
        ['POST', '/api/interface-settings', { setting: 'visualFeedback', enabled: true }],
        ['POST', '/api/interface-settings', { setting: 'slowFaders', enabled: false }],
        ['POST', '/api/interface-settings', { setting: 'momentum', enabled: false }],
        ['POST', '/api/interface-settings', { setting: 'editMode', enabled: true }],
        ['POST', '/api/interface-settings', { setting: 'layout', mode: 'fit' }],
        ['POST', '/api/background', { mode: 'black' }],
        ['GET', '/api/feedback-state'],
    ]);
});

test('the arranger\'s feedback is listed in the feedback state as the page tests script it', async () => {
    // The arranger lights User 1 (note 40) with velocity 5 on the program; the page tests put
    // the same into the stand-in's state.
    await program.sendFromArranger('90 28 05');
    await waitUntil(async () => (await program.getJson('/api/feedback-state')).values.length === 1, 'the program to store the feedback');
    standIn.feedbackState.values = [{ id: 'control-1', velocity: 5 }];

    await assertSameAnswers([['GET', '/api/feedback-state']]);
});
