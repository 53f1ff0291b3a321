// Each of the page's modules loads on its own: a fresh Node imports it and nothing else of the
// page but what it imports itself. A unit publishes nothing on the global object; each served
// script publishes exactly the names the page has always had there.

import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const clientDirectory = fileURLToPath(new URL('../../../src/web/client/', import.meta.url));

/** The names that importing the file, alone, in a fresh Node adds to the global object. */
function namesPublishedBy(file) {
    const script = 'const before = new Set(Object.getOwnPropertyNames(globalThis));'
        + 'await import(' + JSON.stringify(pathToFileURL(file).href) + ');'
        + 'process.stdout.write(JSON.stringify(Object.getOwnPropertyNames(globalThis).filter((name) => !before.has(name))));';
    return JSON.parse(execFileSync(process.execPath, ['--input-type=module', '-e', script], { encoding: 'utf8' }));
}

function modulesUnder(directory) {
    return fs.readdirSync(directory, { withFileTypes: true }).flatMap((entry) => {
        const entryPath = path.join(directory, entry.name);

        if (entry.isDirectory())
            return modulesUnder(entryPath);

        return entry.name.endsWith('.js') ? [entryPath] : [];
    });
}

test('every unit loads on its own imports and publishes nothing on the global object', () => {
    const units = fs.readdirSync(clientDirectory, { withFileTypes: true })
        .filter((entry) => entry.isDirectory())
        .flatMap((entry) => modulesUnder(path.join(clientDirectory, entry.name)));

    assert.notEqual(units.length, 0, 'the units were found');

    for (const unit of units)
        assert.deepEqual(namesPublishedBy(unit), [], path.relative(clientDirectory, unit));
});

test('each served script publishes its class or object, and the main script its units, under their names', () => {
    const cases = [
        { script: 'momentum-controller.js', names: ['MomentumController'] },
        { script: 'control-configuration-client.js', names: ['ControlConfigurationClient'] },
        { script: 'control-appearance.js', names: ['ControlAppearance'] },
        { script: 'control-interaction-binder.js', names: ['ControlInteractionBinder'] },
        { script: 'control-button-editor.js', names: ['ControlEditorDialog', 'ControlButtonEditor'] },
        { script: 'tomber-browser-support.js', names: ['CorvantaTomberBrowserSupport'] },
        // Without a document the page does not start, so `corvantaPage` stays unset.
        { script: 'app.js', names: ['CorvantaPage'] },
    ];

    for (const { script, names } of cases)
        assert.deepEqual(namesPublishedBy(path.join(clientDirectory, script)), names, script);
});
