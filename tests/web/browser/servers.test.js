// Chromium talks to the HTTP, WebSocket and static-file servers through the server test
// host (tests/programs/ServerTestHost.cpp). Runs inside an isolated network namespace; the
// browser is Debian's, never a downloaded one.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

const { useBrowser } = require('../support/browser-harness');
const { findBuiltTestProgram } = require('../support/program-under-test');

const browser = useBrowser(test);
let host;
let ports;

before(async () => {
    host = spawn(findBuiltTestProgram('CORVANTA_SERVER_TEST_HOST', 'corvanta_server_test_host'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const firstLine = await new Promise((resolve, reject) => {
        readline.createInterface({ input: host.stdout }).once('line', resolve);
        host.once('exit', (code) => reject(new Error(`test host ended with ${code}`)));
    });
    ports = JSON.parse(firstLine);
});

after(async () => {
    if (host) {
        host.stdin.end();
        await new Promise((resolve) => host.once('exit', resolve));
    }
});

test('the icon arrives byte for byte with its type and no caching', async () => {
    const page = await browser().newPage();
    const response = await page.goto(`http://127.0.0.1:${ports.httpPort}/favicon.png`);
    const expected = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'src', 'web', 'client', 'favicon.png'));

    assert.equal(response.status(), 200);
    assert.equal(response.headers()['content-type'], 'image/png');
    assert.equal(response.headers()['cache-control'], 'no-store');
    assert.deepEqual(Buffer.from(await response.body()), expected);

    const size = await page.evaluate(() => {
        const image = document.querySelector('img');
        return image ? [image.naturalWidth, image.naturalHeight] : null;
    });
    assert.deepEqual(size, [180, 180]);
    await page.close();
});

test('a page of the same origin posts and holds a WebSocket session', async () => {
    const page = await browser().newPage();
    const response = await page.goto(`http://127.0.0.1:${ports.httpPort}/no-such-page`);
    assert.equal(response.status(), 404);
    assert.equal(await response.text(), 'Not found.');

    const result = await page.evaluate(async (httpPort) => {
        const echo = await (await fetch('/echo', { method: 'POST', body: JSON.stringify({ name: 'Pad \u2212 1' }) })).json();

        const socket = new WebSocket(`ws://127.0.0.1:${httpPort}/ws`);
        const received = [];
        const nextMessage = () => new Promise((resolve) => socket.addEventListener('message', (event) => resolve(event.data), { once: true }));
        await new Promise((resolve, reject) => {
            socket.onopen = resolve;
            socket.onerror = reject;
        });

        let message = nextMessage();
        socket.send('h\u00e9llo');
        received.push(await message);

        message = nextMessage();
        socket.send('broadcast:to everyone');
        received.push(await message);

        message = nextMessage();
        await fetch('/broadcast-size', { method: 'POST', body: '70000' });
        received.push((await message).length);

        const closed = new Promise((resolve) => { socket.onclose = (event) => resolve([event.code, event.wasClean]); });
        socket.close(1000);
        return { echo, received, closed: await closed };
    }, ports.httpPort);

    assert.equal(result.echo.method, 'POST');
    assert.equal(JSON.parse(result.echo.body).name, 'Pad \u2212 1');
    assert.deepEqual(result.received, ['echo:h\u00e9llo', 'to everyone', 70000]);
    assert.deepEqual(result.closed, [1000, true]);
    await page.close();
});

test('a page of another origin cannot open a session', async () => {
    const page = await browser().newPage();
    // "localhost" is another origin than "127.0.0.1", though both reach the same server.
    await page.goto(`http://localhost:${ports.httpPort}/no-such-page`);

    const outcome = await page.evaluate(async (httpPort) => {
        const socket = new WebSocket(`ws://127.0.0.1:${httpPort}/ws`);
        return new Promise((resolve) => {
            socket.onopen = () => resolve('opened');
            socket.onclose = (event) => resolve(`closed ${event.code}`);
        });
    }, ports.httpPort);

    assert.equal(outcome, 'closed 1006');
    await page.close();
});
